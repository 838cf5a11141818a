#pragma once
// What the virtual pad needs of the system it runs on: staying loaded and files. Its control
// port's socket lives in common/.
#include <string>
#include <string_view>

namespace pad_virtual {

// Keeps this library in memory for the rest of the process, so that its threads never outlive
// its code when the service releases it.
void PinThisLibrary();

// Writes bytes to a file (the ANSI path the service gave); false when it cannot be written.
bool WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace pad_virtual
