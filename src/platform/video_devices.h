#pragma once
#include <string>
#include <vector>

namespace vantrel::platform {

// Display names of the video input devices, in the order in which the capture library numbers
// them, as ANSI text. Devices whose name cannot be read are left out, so a name's position is the
// device's capture index. On Windows these are the DirectShow moniker display names; on Linux each
// V4L2 capture device gets a name that carries its USB identifiers in the same "vid_XXXX&pid_XXXX"
// form.
std::vector<std::string> VideoInputDisplayNames();

}  // namespace vantrel::platform
