#include "shell/crash_report.h"

#include <string>

#include "common/log.h"
#include "common/paths.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantrel {

void StartCrashReport() {
  const std::string folder = ExecutableDirectory() + platform::PathSeparator() + "log" + platform::PathSeparator();
  const std::string marker = folder + "crash_marker.txt";
  if (platform::PathExists(marker)) {
    std::string said;
    platform::ReadWholeFile(marker, said);
    WriteLog("crash", "the previous run ended by a crash in " + (said.empty() ? std::string("an unknown place") : said));
    platform::RemoveFile(marker);
  }
  platform::InstallCrashReport({.marker = marker, .dump_prefix = folder + "Vantrel_crash_"});
}

}  // namespace vantrel
