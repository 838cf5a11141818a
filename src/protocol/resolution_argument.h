#pragma once
// The frame size a page asks for with PiboSetResolution, and the frame interval that goes with it.
#include <string_view>

namespace vantrel::protocol {

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};

// "W*H", each side a decimal number. Without a "*" the whole text is the height and the width is
// 0; a malformed side reads as 0.
FrameSize ParseResolutionArgument(std::string_view argument);

// FrameTimer's interval in milliseconds for a requested width: larger frames come less often.
unsigned FrameIntervalForWidth(int width);

}  // namespace vantrel::protocol
