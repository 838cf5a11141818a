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
    Complete,  // `message` holds a whole message
    Partial,   // more frames are to come
    TooLarge,  // the pieces together exceed the limit
    Broken,    // a new message began before the last one ended
  };
  // Takes one data frame (opcode below 8). A continuation frame with no message under way counts
  // as a first frame, as data frames of any opcode always have here.
  Result Add(Frame& frame, std::string& message);

 private:
  std::size_t max_bytes_;
  bool under_way_ = false;
  std::string pieces_;
};

}  // namespace vantrel::transport
