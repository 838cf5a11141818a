#pragma once
// What the virtual reader needs of the system it runs on: its host's folder and the ANSI code
// page. Its control port's socket lives in common/.
#include <string>
#include <string_view>

namespace termb_virtual {

// zp.jpg in the folder of the running executable, where the real reader writes the photo.
std::string PhotoPath();

// UTF-8 to the system's ANSI code page (the locale's code set outside Windows).
std::string Utf8ToAnsi(std::string_view utf8);

// Tells a build with LeakSanitizer that `object`, and what it holds, lives until the process ends
// on purpose: a test that unloads the library leaves it behind with nothing pointing at it.
void KeepForTheProcess(const void* object);

}  // namespace termb_virtual
