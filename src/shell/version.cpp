#include "shell/version.h"

#include "common/log.h"

namespace vantrel {
namespace {

std::string RunName() { return "Vantrel " + Version() + " (" VANTREL_BUILD_NAME ")"; }

}  // namespace

std::string Version() { return VANTREL_VERSION; }

void LogStart() { WriteReservedLog("start", RunName()); }

void LogExit() {
  FlushRepeatedLog();  // the counts belong before the last line
  WriteReservedLog("exit", RunName());
  CloseLog();
}

}  // namespace vantrel
