#pragma once

namespace vantrel {

// Registers the executable to start with the user's session under the fixed name "Vantrel.exe",
// whatever the file is called: the path of the guardian beside it when there is one (which starts
// the service), else its own path. Only a failed write is logged. Nothing is registered by an
// installation for the machine (its installer's entry starts it in every session) or when the
// settings say `[Autostart] register=no`.
void RegisterAutorun();

}  // namespace vantrel
