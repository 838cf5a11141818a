#include "transport/ended_log.h"

#include <string>
#include <string_view>

#include "common/log.h"

namespace vantrel::transport {
namespace {

std::string_view WhyEnded(EndedWithoutRequest why) {
  switch (why) {
    case EndedWithoutRequest::ClosedByPeer:
      return "closed by the other side (a browser that blocked the page, or a program)";
    case EndedWithoutRequest::Silent:
      return "nothing arrived";
    case EndedWithoutRequest::TooSlow:
      return "the request did not arrive whole in time";
    case EndedWithoutRequest::NotARequest:
      return "not an opening request, or too long";
    case EndedWithoutRequest::PushedOut:
      return "closed to make room for a newer connection";
    case EndedWithoutRequest::Busy:
      return "not served in time: too many requests at once";
  }
  return "";
}

}  // namespace

void EndedWithoutRequestLog::Note(EndedWithoutRequest why, std::size_t bytes, long long open_ms) {
  const auto now = Clock::now();
  if (now - minute_start_ >= std::chrono::minutes(1)) {
    if (unlisted_ > 0) WriteLog("connection", std::to_string(unlisted_) + " more connection(s) ended without a request");
    minute_start_ = now;
    lines_ = 0;
    unlisted_ = 0;
  }
  if (++lines_ > kLinesPerMinute) {
    ++unlisted_;
    return;
  }
  WriteLog("connection", "ended without a request after " + std::to_string(open_ms / 1000) + "." +
                             std::to_string(open_ms % 1000 / 100) + " s, " + std::to_string(bytes) +
                             " byte(s) received: " + std::string(WhyEnded(why)));
}

}  // namespace vantrel::transport
