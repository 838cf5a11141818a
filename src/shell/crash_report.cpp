#include "shell/crash_report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "crash/crash.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantrel {
namespace {

// Minidumps kept for the library maker's support: the newest few, so a library that crashes again
// and again does not fill the disk.
constexpr std::size_t kDumpsKept = 5;

void RemoveOldDumps(const std::string& folder) {
  std::vector<std::string> dumps;
  for (std::string& name : platform::FileNamesIn(folder)) {
    if (name.starts_with("Vantrel_crash_") && name.ends_with(".dmp")) dumps.push_back(std::move(name));
  }
  if (dumps.size() <= kDumpsKept) return;
  std::sort(dumps.begin(), dumps.end());  // the names hold the time: oldest first
  for (std::size_t i = 0; i + kDumpsKept < dumps.size(); ++i) platform::RemoveFile(folder + dumps[i]);
}

}  // namespace

void StartCrashReport() {
  const std::string folder = DataDirectory() + platform::PathSeparator() + "log" + platform::PathSeparator();
  const std::string marker = folder + "crash_marker.txt";
  if (platform::PathExists(marker)) {
    std::string said;
    platform::ReadWholeFile(marker, said);
    const std::string text =
        "the previous run ended by a crash in " + (said.empty() ? std::string("an unknown place") : said);
    WriteReservedLog("crash", text);
    // Told at this start, not by the crashing process, whose state cannot be trusted for more.
    platform::WriteSystemEvent(platform::SystemEvent::Crash, text);
    platform::RemoveFile(marker);
  }
  RemoveOldDumps(folder);
  crash::InstallCrashReport({.marker = marker, .dump_prefix = folder + "Vantrel_crash_"});
}

}  // namespace vantrel
