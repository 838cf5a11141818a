/*
 * Cuts the channel's byte stream into lines and keeps what the known ones say for the guardian to
 * ask. A line split between reads waits in pending_ for its newline.
 */
#include "tools/guardian/service_lines.h"

#include "platform/service_control.h"

namespace vantrel::guardian {
namespace {

namespace control = service_control;

constexpr std::size_t kLineBound = 256;

bool ReadNumber(std::string_view text, std::uint64_t& number) {
  // Nineteen nines still fit in 64 bits, so the sum below cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

void ServiceLines::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n') {
      if (!skipping_) Line(pending_);
      pending_.clear();
      skipping_ = false;
    } else if (!skipping_) {
      pending_ += c;
      if (pending_.size() > kLineBound) {
        pending_.clear();
        // Without this the tail of an overlong line would be taken for a line of its own.
        skipping_ = true;
      }
    }
  }
}

void ServiceLines::Line(std::string_view line) {
  std::uint64_t number = 0;
  // A malformed number leaves both the last answer and the count untouched.
  if (line.starts_with(control::kPong) && ReadNumber(line.substr(control::kPong.size()), number)) {
    last_pong_ = number;
    ++pongs_;
  } else if (line == control::kNamed) {
    hang_named_ = true;
  } else if (line.starts_with(control::kExit)) {
    exit_announced_ = true;
  }
}

}  // namespace vantrel::guardian
