#pragma once
// The six camera commands, run on the receiving thread of the client that sent them.
#include <string>

namespace vantrel::protocol {

void PiboOpenCamera();
void PiboGetResolution();
void PiboSetResolution(const std::string& argument);
void PiboSetLRMirror();
void PiboTakePhoto();
void PiboCloseCamera();

}  // namespace vantrel::protocol
