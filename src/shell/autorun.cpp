#include "shell/autorun.h"

#include "common/log.h"
#include "platform/process.h"

namespace vantrel {

void RegisterAutorun() {
  const auto result = platform::RegisterAutorun("Vantrel.exe", platform::ModulePath());
  if (result == platform::AutorunResult::WriteFailed) WriteLog("Error", "Failed to start the service automatically");
}

}  // namespace vantrel
