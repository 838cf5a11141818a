/*
 * Joins data frames into whole messages: a single-frame message passes straight through, while
 * pieces gather in a buffer kept between calls.
 */
#include "transport/message_assembler.h"

#include "platform/utf8.h"

namespace vantrel::transport {

MessageAssembler::Result MessageAssembler::Add(Frame& frame, std::string& message) {
  const bool continuation = frame.opcode == kContinuation;
  if (under_way_ != continuation) return Result::Broken;
  if (!under_way_ && frame.final) return Finish(frame.opcode, frame.payload, message);
  if (pieces_.size() + frame.payload.size() > max_bytes_) return Result::TooLarge;
  if (!under_way_) opcode_ = frame.opcode;
  pieces_ += frame.payload;
  under_way_ = !frame.final;
  if (under_way_) return Result::Partial;
  const Result result = Finish(opcode_, pieces_, message);
  // After the swap in Finish this holds the caller's old string, or else the refused text; either
  // would lead the next message.
  pieces_.clear();
  return result;
}

MessageAssembler::Result MessageAssembler::Finish(std::uint8_t opcode, std::string& whole, std::string& message) {
  // Checked only on the whole, since a character's bytes may be split between frames.
  if (opcode == kText && !platform::IsValidUtf8(whole)) return Result::InvalidText;
  message.swap(whole);
  return Result::Complete;
}

}  // namespace vantrel::transport
