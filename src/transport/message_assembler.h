#pragma once
// Puts a message a page sent in several frames (a first frame, then continuation frames up to the
// final one) back together. Control frames (close, ping, pong) may come in between; they do not
// pass through here.
#include <cstddef>
#include <string>

#include "transport/frame.h"

namespace vantrel::transport {

class MessageAssembler {
 public:
  explicit MessageAssembler(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  enum class Result {
    Complete,     // `message` holds a whole message
    Partial,      // more frames are to come
    TooLarge,     // the pieces together exceed the limit (close 1009)
    Broken,       // a new message began before the last one ended, or a continuation began one (1002)
    InvalidText,  // a text message that is not UTF-8 (1007)
  };
  // Takes one data frame (text, binary or continuation).
  Result Add(Frame& frame, std::string& message);

 private:
  Result Finish(std::uint8_t opcode, std::string& whole, std::string& message);

  std::size_t max_bytes_;
  bool under_way_ = false;
  std::uint8_t opcode_ = kText;  // of the message under way
  std::string pieces_;
};

}  // namespace vantrel::transport
