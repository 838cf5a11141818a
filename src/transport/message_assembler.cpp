#include "transport/message_assembler.h"

namespace vantrel::transport {

MessageAssembler::Result MessageAssembler::Add(Frame& frame, std::string& message) {
  const bool continuation = frame.opcode == kContinuation;
  if (under_way_ && !continuation) return Result::Broken;
  if (!under_way_ && frame.final) {
    message.swap(frame.payload);
    return Result::Complete;
  }
  if (pieces_.size() + frame.payload.size() > max_bytes_) return Result::TooLarge;
  pieces_ += frame.payload;
  under_way_ = !frame.final;
  if (under_way_) return Result::Partial;
  message.swap(pieces_);
  pieces_.clear();
  return Result::Complete;
}

}  // namespace vantrel::transport
