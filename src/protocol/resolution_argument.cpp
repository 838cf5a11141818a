/*
 * Reads a frame size from a page's text and picks a frame interval by width.
 */
#include "protocol/resolution_argument.h"

#include "common/decimal.h"

namespace vantrel::protocol {

FrameSize ParseResolutionArgument(std::string_view argument) {
  const std::size_t star = argument.find('*');
  if (star == std::string_view::npos) return {0, ReadDecimal(argument)};
  // "640*480" gives {640, 480}; "480" alone took the return above as {0, 480}.
  return {ReadDecimal(argument.substr(0, star)), ReadDecimal(argument.substr(star + 1))};
}

unsigned FrameIntervalForWidth(int width) {
  // Upper bounds are inclusive: 1280 gives 100, 1281 gives 120.
  if (width <= 800) return 60;
  if (width <= 1280) return 100;
  if (width <= 1600) return 120;
  if (width <= 2048) return 150;
  return 200;
}

}  // namespace vantrel::protocol
