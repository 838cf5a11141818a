/*
 * Checks the WebSocket framing from raw bytes up to whole messages. FrameReader is fed bytes as
 * they arrive and hands out frames in order, LeavingQueued looks ahead for a goodbye without
 * taking anything, and MessageAssembler joins the frames of a fragmented message. The header
 * writer, the answer to a close frame and the UTF-8 check are tested beside them. The frames are
 * built by hand as a browser would send them, so a mistake in the program's own writer cannot hide
 * one in its reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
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
  // The high bit marks the frame as final, so what this helper builds is not a fragment.
  frame += static_cast<char>(0x80 | opcode);
  // Up to 125 bytes the length stands in the second byte itself. Above that, 126 announces two
  // length bytes, high byte first: 300 becomes 0x01 0x2C. Payloads over 65535 bytes would need the
  // eight-byte form, which this helper does not build.
  if (payload.size() <= 125) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  frame += key;
  // The four key bytes are used in turn, starting again at the first for bytes 4, 8 and so on.
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
  return frame;
}

// The sizes lie on both sides of each change of form: 125 and 126, 65535 and 65536. The longest
// form writes the length in eight bytes, high byte first.
TEST(FrameHeader, UsesTheShortestLengthForm) {
  EXPECT_EQ(Hex(FrameHeader(kText, 0)), "81 00");
  EXPECT_EQ(Hex(FrameHeader(kText, 125)), "81 7D");
  EXPECT_EQ(Hex(FrameHeader(kText, 126)), "81 7E 00 7E");
  EXPECT_EQ(Hex(FrameHeader(kText, 65535)), "81 7E FF FF");
  EXPECT_EQ(Hex(FrameHeader(kText, 65536)), "81 7F 00 00 00 00 00 01 00 00");
}

TEST(FrameReader, DecodesMaskedFramesWhole) {
  struct Case {
    std::string bytes;
    std::uint8_t opcode;
    std::string payload;
  };
  // Long enough to need the two-byte length, while the other payloads fit the short form.
  const std::string long_text(1016, 'x');
  const std::vector<Case> cases = {
      {MaskedFrame(kText, "{\"a\":\"bcdefghi\"}"), kText, "{\"a\":\"bcdefghi\"}"},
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
    // Taking the frame must also remove it from the reader, or the same frame would come out a
    // second time.
    EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::NeedMore);
  }
}

TEST(FrameReader, JoinsAFrameSplitAtEveryByte) {
  const std::string payload = std::string(300, 'p') + "{\"PiboStartSign\":\"1@2@\"}";
  const std::string bytes = MaskedFrame(kText, payload);
  // Runs from 0, where the first feed brings nothing, to the full size, where the second one does.
  // The cuts in between fall in the header, the length, the key and the payload.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    FrameReader reader(64 * 1024);
    Frame frame;
    reader.Feed(bytes.data(), cut);
    // With the last cut the whole frame is already there, so NeedMore is expected only for the
    // shorter ones.
    if (cut < bytes.size()) {
      EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::NeedMore) << cut;
    }
    reader.Feed(bytes.data() + cut, bytes.size() - cut);
    ASSERT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Ready) << cut;
    EXPECT_EQ(frame.payload, payload) << cut;
  }
}

TEST(FrameReader, HandsOutEveryFrameOfOneReceiveInOrder) {
  // All three frames arrive in one feed. The reader must keep what lies behind the frame it hands
  // out.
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

// Given to LeavingQueued as the test for a text payload that also means goodbye: the byte 0x03
// followed by a question mark.
bool IsOldGoodbye(const std::string& payload) { return payload == "\x03?"; }

TEST(FrameReader, SeesAGoodbyeBehindOtherFrames) {
  const std::string command = MaskedFrame(kText, "PiboCloseCamera:");
  const std::string close = MaskedFrame(kClose, "\x03\xE8");
  // A command cut off after three bytes is no sign of leaving, but the first byte of a close frame
  // is enough. The goodbye text must match as a whole, so the same byte with "!" does not count.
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
    // One frame as it is fed, and what the assembler must say to it.
    std::uint8_t opcode;
    bool final;
    std::string payload;
    R result;
    std::string message;  // when Complete
  };
  // Each list is one connection's run of frames. A continuation needs an open message, and a new
  // text frame must not come while one is open. Text is checked only when complete: "\xE4\xB8" may
  // wait for its "\xAD", but ending on it is InvalidText.
  const std::vector<std::vector<Piece>> cases = {
      {{kText, true, "whole", R::Complete, "whole"}},
      {{kText, false, "ab", R::Partial, ""}, {kContinuation, false, "cd", R::Partial, ""}, {kContinuation, true, "ef", R::Complete, "abcdef"},
       {kText, true, "next", R::Complete, "next"}},
      {{kBinary, false, "", R::Partial, ""}, {kContinuation, true, "", R::Complete, ""}},
      {{kContinuation, true, "lone continuation", R::Broken, ""}},
      {{kText, true, "\xC3\x28", R::InvalidText, ""}},
      {{kBinary, true, "\xC3\x28", R::Complete, "\xC3\x28"}},  // binary data need not be text
      // A character may be split between pieces; only the whole message must be UTF-8.
      {{kText, false, "\xE4\xB8", R::Partial, ""}, {kContinuation, true, "\xAD", R::Complete, "\xE4\xB8\xAD"}},
      {{kText, false, "ok", R::Partial, ""}, {kContinuation, true, "\xE4\xB8", R::InvalidText, ""}},
      {{kText, false, "ab", R::Partial, ""}, {kText, true, "cd", R::Broken, ""}},
      {{kText, false, std::string(6, 'x'), R::Partial, ""}, {kContinuation, true, std::string(5, 'y'), R::TooLarge, ""}},
      {{kText, false, std::string(6, 'x'), R::Partial, ""}, {kContinuation, true, std::string(4, 'y'), R::Complete, "xxxxxxyyyy"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The limit of 10 bytes counts for the whole message and not for each piece: 6 + 5 is refused
    // and 6 + 4 is just allowed. Each case gets an assembler of its own, so no open message is
    // carried over.
    MessageAssembler assembler(10);
    for (const Piece& piece : cases[i]) {
      Frame frame{piece.opcode, piece.final, piece.payload};
      std::string message;
      const R result = assembler.Add(frame, message);
      EXPECT_EQ(result, piece.result) << "case " << i << ", piece " << piece.payload;
      // The message is looked at only when it is complete. After the other results its content is
      // not part of what is tested.
      if (result == R::Complete) {
        EXPECT_EQ(message, piece.message) << "case " << i;
      }
    }
  }
}

TEST(FrameReader, RefusesAMessageBeyondTheLimitFromItsHeaderAlone) {
  FrameReader reader(64 * 1024);
  // 0x81 is a final text frame and 0xFF a masked one with an eight-byte length. That length is
  // 0x10001, one byte over the limit of 64 * 1024 = 65536. The size is given to the constructor
  // because the zero bytes would otherwise end the string.
  const std::string header("\x81\xFF\x00\x00\x00\x00\x00\x01\x00\x01", 10);  // 65537 bytes announced
  reader.Feed(header.data(), header.size());
  Frame frame;
  EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::TooLarge);
}

// A frame header with the given first byte and length byte, then a key and masked payload.
std::string RawFrame(unsigned char first, unsigned char second, std::string_view payload) {
  // Both bytes are taken as they are, which allows headers that MaskedFrame cannot make.
  std::string frame{static_cast<char>(first), static_cast<char>(second)};
  if (second & 0x80) frame += std::string("\x12\x34\x56\x78", 4);
  frame += payload;
  return frame;
}

TEST(FrameReader, RefusesFramesNoPageMaySend) {
  const std::string five(5, 'a'), long_control(126, 'b');
  // Each first byte breaks one rule: 0xC1, 0xA1 and 0x91 set a reserved bit beside the text
  // opcode, 0x83 to 0x8F use undefined opcodes, and 0x09 and 0x08 are control frames without the
  // final bit. In the second byte 0x85 means masked with five bytes, 0x05 lacks the mask, and 0xFE
  // announces a length above the 125 bytes a control frame may have.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"RSV1", RawFrame(0xC1, 0x85, five)},
      {"RSV2", RawFrame(0xA1, 0x85, five)},
      {"RSV3", RawFrame(0x91, 0x85, five)},
      {"opcode 3", RawFrame(0x83, 0x85, five)},
      {"opcode 7", RawFrame(0x87, 0x85, five)},
      {"opcode B", RawFrame(0x8B, 0x85, five)},
      {"opcode F", RawFrame(0x8F, 0x85, five)},
      {"unmasked text", RawFrame(0x81, 0x05, five)},
      {"fragmented ping", RawFrame(0x09, 0x85, five)},
      {"fragmented close", RawFrame(0x08, 0x82, "\x03\xE8")},
      {"ping of 126 bytes", RawFrame(0x89, 0xFE, std::string("\x00\x7E", 2) + "\x12\x34\x56\x78" + long_control)},
  };
  for (const auto& c : cases) {
    FrameReader reader(64 * 1024);
    // Told from the first two bytes, before the rest has come.
    reader.Feed(c.bytes.data(), 2);
    Frame frame;
    EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Broken) << c.what;
    // A broken frame ends the connection, so looking ahead reports it as leaving too.
    EXPECT_TRUE(reader.LeavingQueued(&IsOldGoodbye)) << c.what;
  }
  // The largest control frame is fine.
  FrameReader reader(64 * 1024);
  // 125 bytes is the limit for control frames, so this is the accepted neighbour of the refused
  // ping above.
  const std::string ping = MaskedFrame(kPing, std::string(125, 'c'));
  reader.Feed(ping.data(), ping.size());
  Frame frame;
  EXPECT_EQ(reader.DecodeFrame(frame), FrameReader::Status::Ready);
}

TEST(CloseFrame, IsAnsweredWithItsCodeOnlyWhereThatMayBeSent) {
  // The payload of a close frame begins with the code, high byte first, and may go on with a
  // reason: 1000 is 0x03 0xE8.
  const auto close = [](std::uint16_t code, std::string_view reason = "") {
    std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return payload + std::string(reason);
  };
  // No payload is answered with 1000, and a single byte, which cannot hold a code, with 1002.
  // Codes that may be sent come back unchanged, 3000 to 4999 included. 1004 to 1006 and 1015 are
  // reserved and must not appear in a frame, so they get 1002 like the numbers outside the ranges.
  // A good code with a reason that is not UTF-8 gets 1007.
  const struct {
    std::string payload;
    std::uint16_t answer;
  } cases[] = {
      {"", 1000},          {"\x03", 1002},          {close(1000), 1000},       {close(1001, "bye"), 1001},
      {close(1003), 1003}, {close(1007), 1007},    {close(1011), 1011},       {close(1014), 1014},
      {close(3000), 3000}, {close(4999), 4999},    {close(0), 1002},          {close(999), 1002},
      {close(1004), 1002}, {close(1005), 1002},    {close(1006), 1002},       {close(1015), 1002},
      {close(1016), 1002}, {close(2999), 1002},    {close(5000), 1002},       {close(65535), 1002},
      {close(1000, "\xFF"), 1007}, {close(1000, "\xE4\xB8\xAD"), 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(CloseAnswer(c.payload), c.answer) << Hex(c.payload);
}

TEST(Utf8, TakesWellFormedTextOnly) {
  // The refused ones are not only cut or stray bytes: longer forms than needed, surrogates and
  // values above U+10FFFF follow the byte pattern and are still not UTF-8. The string with a NUL
  // inside is given its length, because a NUL is valid text and must not end the check.
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain {\"a\":1}", true},
      {"\xE4\xB8\xAD\xE6\x96\x87", true},          // two Chinese characters
      {"\xF0\x9F\x98\x80", true},                    // U+1F600
      {"\xF4\x8F\xBF\xBF", true},                    // U+10FFFF
      {std::string("a\0b", 3), true},
      {"\xC0\x80", false},                             // overlong NUL
      {"\xE0\x80\xAF", false},                        // overlong "/"
      {"\xED\xA0\x80", false},                        // a surrogate
      {"\xF4\x90\x80\x80", false},                   // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE4\xB8", false},                             // cut short
      {"\x80", false},                                  // a lone continuation byte
      {"\xE4\x41\xAD", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsValidUtf8(c.bytes), c.valid) << Hex(c.bytes);
}

TEST(FrameReader, LooksAtAFloodOfSmallFramesInLinearTime) {
  // Many small commands behind one another, looked through before each is taken.
  const std::string command = MaskedFrame(kText, "PiboCloseCamera:");
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += command;
  // The limit must not stop the test: each command is 22 bytes (2 header, 4 key, 16 payload), so
  // all of them come to 440000 bytes, below 1 << 20.
  FrameReader reader(1 << 20);
  reader.Feed(bytes.data(), bytes.size());
  Frame frame;
  // Counts the frames taken. Were each look to start over from the first queued frame, 20000
  // rounds would pass over about 200 million frames, so the reader has to remember how far it has
  // looked.
  int taken = 0;
  while (!reader.LeavingQueued(&IsOldGoodbye) && reader.DecodeFrame(frame) == FrameReader::Status::Ready) ++taken;
  EXPECT_EQ(taken, 20000);
  const std::string close = MaskedFrame(kClose, "\x03\xE8");
  // The queue is empty now and has been looked through many times. What was remembered from those
  // looks must not hide a close frame that arrives later.
  reader.Feed(close.data(), close.size());
  EXPECT_TRUE(reader.LeavingQueued(&IsOldGoodbye));
}

}  // namespace
}  // namespace vantrel::transport
