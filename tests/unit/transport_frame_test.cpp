#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/frame.h"
#include "transport/message_assembler.h"

namespace vantrel::transport {
namespace {

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A frame as a browser sends it: masked with the given key.
std::string MaskedFrame(std::uint8_t opcode, std::string_view payload, std::string_view key = "\x12\x34\x56\x78") {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  if (payload.size() <= 125) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  frame += key;
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

TEST(FrameHeader, UsesTheShortestLengthForm) {
  EXPECT_EQ(Hex(FrameHeader(kText, 0)), "81 00");
  EXPECT_EQ(Hex(FrameHeader(kText, 125)), "81 7D");
  EXPECT_EQ(Hex(FrameHeader(kText, 126)), "81 7E 00 7E");
  EXPECT_EQ(Hex(FrameHeader(kText, 65535)), "81 7E FF FF");
  EXPECT_EQ(Hex(FrameHeader(kText, 65536)), "81 7F 00 00 00 00 00 01 00 00");
}

TEST(FrameReader, DecodesMaskedAndUnmaskedFramesWhole) {
  struct Case {
    std::string bytes;
    std::uint8_t opcode;
    std::string payload;
  };
  const std::string long_text(1016, 'x');
  const std::vector<Case> cases = {
      {MaskedFrame(kText, "{\"a\":\"bcdefghi\"}"), kText, "{\"a\":\"bcdefghi\"}"},
      {std::string("\x81\x05hello", 7), kText, "hello"},
      {MaskedFrame(kText, long_text), kText, long_text},
      {MaskedFrame(kClose, "\x03\xE9"), kClose, "\x03\xE9"},
      {MaskedFrame(kPing, "12345"), kPing, "12345"},
      {MaskedFrame(kText, ""), kText, ""},
  };
  for (const auto& c : cases) {
    FrameReader reader(64 * 1024);
    reader.Feed(c.bytes.data(), c.bytes.size());
    Frame frame;
    ASSERT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Ready) << Hex(c.bytes.substr(0, 4));
    EXPECT_EQ(frame.opcode, c.opcode);
    EXPECT_EQ(frame.payload, c.payload);
    EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::NeedMore);
  }
}

TEST(FrameReader, JoinsAFrameSplitAtEveryByte) {
  const std::string payload = std::string(300, 'p') + "{\"PiboStartSign\":\"1@2@\"}";
  const std::string bytes = MaskedFrame(kText, payload);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    FrameReader reader(64 * 1024);
    Frame frame;
    reader.Feed(bytes.data(), cut);
    if (cut < bytes.size()) {
      EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::NeedMore) << cut;
    }
    reader.Feed(bytes.data() + cut, bytes.size() - cut);
    ASSERT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Ready) << cut;
    EXPECT_EQ(frame.payload, payload) << cut;
  }
}

TEST(FrameReader, HandsOutEveryFrameOfOneReceiveInOrder) {
  const std::string bytes = MaskedFrame(kText, "first") + MaskedFrame(kText, "second") + MaskedFrame(kClose, "");
  FrameReader reader(1024);
  reader.Feed(bytes.data(), bytes.size());
  Frame frame;
  ASSERT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Ready);
  EXPECT_EQ(frame.payload, "first");
  ASSERT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Ready);
  EXPECT_EQ(frame.payload, "second");
  ASSERT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Ready);
  EXPECT_EQ(frame.opcode, kClose);
}

bool IsOldGoodbye(const std::string& payload) { return payload == "\x03?"; }

TEST(FrameReader, SeesAGoodbyeBehindOtherFrames) {
  const std::string command = MaskedFrame(kText, "PiboCloseCamera:");
  const std::string close = MaskedFrame(kClose, "\x03\xE8");
  const struct {
    std::string bytes;
    bool leaving;
  } cases[] = {
      {"", false},
      {command, false},
      {command + command.substr(0, 3), false},
      {close, true},
      {command + close, true},
      {command + command + close.substr(0, 1), true},  // only the close frame's first byte is in
      {command + MaskedFrame(kText, "\x03?"), true},   // the old goodbye text
      {command + MaskedFrame(kText, "\x03!"), false},
      {command + MaskedFrame(kText, std::string(2000, 'a')), true},  // beyond the limit: the connection ends
  };
  for (const auto& c : cases) {
    FrameReader reader(1024);
    reader.Feed(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(reader.LeavingQueued(&IsOldGoodbye), c.leaving) << c.bytes.size() << " bytes";
    // Looking does not take anything: the frames keep their turn.
    EXPECT_EQ(reader.PendingBytes(), c.bytes.size());
  }
}

TEST(MessageAssembler, PutsPiecesTogetherAndRefusesWhatBreaksTheRules) {
  using R = MessageAssembler::Result;
  struct Piece {
    std::uint8_t opcode;
    bool final;
    std::string payload;
    R result;
    std::string message;  // when Complete
  };
  const std::vector<std::vector<Piece>> cases = {
      {{kText, true, "whole", R::Complete, "whole"}},
      {{kText, false, "ab", R::Partial, ""}, {kContinuation, false, "cd", R::Partial, ""}, {kContinuation, true, "ef", R::Complete, "abcdef"},
       {kText, true, "next", R::Complete, "next"}},
      {{kBinary, false, "", R::Partial, ""}, {kContinuation, true, "", R::Complete, ""}},
      {{kContinuation, true, "lone continuation", R::Complete, "lone continuation"}},
      {{kText, false, "ab", R::Partial, ""}, {kText, true, "cd", R::Broken, ""}},
      {{kText, false, std::string(6, 'x'), R::Partial, ""}, {kContinuation, true, std::string(5, 'y'), R::TooLarge, ""}},
      {{kText, false, std::string(6, 'x'), R::Partial, ""}, {kContinuation, true, std::string(4, 'y'), R::Complete, "xxxxxxyyyy"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    MessageAssembler assembler(10);
    for (const Piece& piece : cases[i]) {
      Frame frame{piece.opcode, piece.final, piece.payload};
      std::string message;
      const R result = assembler.Add(frame, message);
      EXPECT_EQ(result, piece.result) << "case " << i << ", piece " << piece.payload;
      if (result == R::Complete) {
        EXPECT_EQ(message, piece.message) << "case " << i;
      }
    }
  }
}

TEST(FrameReader, RefusesAMessageBeyondTheLimitFromItsHeaderAlone) {
  FrameReader reader(64 * 1024);
  const std::string header("\x81\xFF\x00\x00\x00\x00\x00\x01\x00\x01", 10);  // 65537 bytes announced
  reader.Feed(header.data(), header.size());
  Frame frame;
  EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::TooLarge);
}

}  // namespace
}  // namespace vantrel::transport
