// The argument of PiboSetResolution: "W*H", read into a frame size, and the frame interval that
// goes with the width.
//
// Checked against a plain reading of a decimal number (white space, one sign, digits, clamped to
// 32 bits) on each side of the first "*", and that the interval is one of the known steps and
// never shorter for a larger width. Signed overflow anywhere is caught by UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/resolution_argument.h"

namespace {

std::int32_t ExpectedNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' ||
                             text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Past 1e12 the value is beyond 32 bits whatever digits follow.
  long double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 1e12L) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value < kMin) return kMin;
  if (value > kMax) return kMax;
  return static_cast<std::int32_t>(value);
}

bool IsStep(unsigned interval) {
  return interval == 60 || interval == 100 || interval == 120 || interval == 150 || interval == 200;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::protocol;
  const std::string_view argument = vantrel::fuzz::AsText(data, size);
  const FrameSize frame = ParseResolutionArgument(argument);
  const std::size_t star = argument.find('*');
  if (star == std::string_view::npos) {
    FUZZ_CHECK(frame.width == 0 && frame.height == ExpectedNumber(argument));
  } else {
    FUZZ_CHECK(frame.width == ExpectedNumber(argument.substr(0, star)));
    FUZZ_CHECK(frame.height == ExpectedNumber(argument.substr(star + 1)));
  }

  const unsigned interval = FrameIntervalForWidth(frame.width);
  FUZZ_CHECK(IsStep(interval));
  if (frame.width < std::numeric_limits<int>::max()) FUZZ_CHECK(FrameIntervalForWidth(frame.width + 1) >= interval);
  if (frame.width > std::numeric_limits<int>::min()) FUZZ_CHECK(FrameIntervalForWidth(frame.width - 1) <= interval);
  return 0;
}
