#pragma once

namespace vantrel {

// Registers the executable to start with the user's session under the fixed name "Vantrel.exe",
// with its own path, whatever the file is called. Only a failed write is logged.
void RegisterAutorun();

}  // namespace vantrel
