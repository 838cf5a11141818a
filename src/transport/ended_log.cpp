/*
 * Maps the reason a connection closed before its request was taken to a fixed phrase and passes
 * the finished line to the repeat-counting log, so equal reasons give identical text.
 */
#include "transport/ended_log.h"

#include <string>
#include <string_view>

#include "common/log.h"

namespace vantrel::transport {
namespace {

// The phrases are string literals, so the returned view stays valid after the call. Without a
// default case, a value outside the enumerators falls through to the empty text.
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

void NoteEndedWithoutRequest(EndedWithoutRequest why) {
  // Counted: a program that connects and leaves in a loop must not fill the day's log.
  WriteRepeatedLog("connection", "a connection ended without a request: " + std::string(WhyEnded(why)));
}

}  // namespace vantrel::transport
