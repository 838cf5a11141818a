/*
 * Checks the rules a device host is run by: the byte format of its messages, the choice of its
 * executable by machine type, the pause before it is started again and the deadline of a call.
 * Messages go through EncodeMessage and back through BodyLength and DecodeBody, with the length
 * prefix split off first, as the two decoders take prefix and body separately. Broken input is
 * built by hand or cut from a good message. The pause is the only part here that keeps state
 * between calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "devicehost/call_deadlines.h"
#include "devicehost/host_message.h"
#include "devicehost/host_program.h"
#include "devicehost/restart_pause.h"

namespace vantrel::devicehost {
namespace {

std::string Body(const std::string& whole) { return whole.substr(kLengthBytes); }

TEST(HostMessage, RoundTripsEveryKindOfField) {
  const std::vector<Message> messages = {
      {MessageKind::Call, 1, {}},
      {MessageKind::Reply, 0xffff, {std::int32_t{-1}, std::int32_t{0x7fffffff}, std::string()}},
      {MessageKind::Event, 0, {std::string("C:\\\xd5\xc5\\sign.png", 14), std::string(1, '\0')}},
  };
  for (const Message& message : messages) {
    const std::string bytes = EncodeMessage(message);
    // char may be signed, so each byte is cast before BodyLength puts the number together.
    const unsigned char length[4] = {static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
                                     static_cast<unsigned char>(bytes[2]), static_cast<unsigned char>(bytes[3])};
    ASSERT_EQ(BodyLength(length), bytes.size() - kLengthBytes);
    const std::optional<Message> back = DecodeBody(Body(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, message.kind);
    EXPECT_EQ(back->call, message.call);
    EXPECT_EQ(back->fields, message.fields);
  }
}

TEST(HostMessage, IsLittleEndianWhateverTheMachine) {
  // The prefix counts the body alone: 2 bytes of kind, 2 of call, 1 of field type and 4 of value
  // make 9, and the prefix's own 4 bring the whole to 13. The explicit size keeps the zero bytes,
  // at which a plain literal would end.
  EXPECT_EQ(EncodeMessage({MessageKind::Reply, 0x0102, {std::int32_t{0x0a0b0c0d}}}),
            std::string("\x09\x00\x00\x00" "\x02\x00\x02\x01" "\x01\x0d\x0c\x0b\x0a", 13));
}

TEST(HostMessage, RefusesBrokenBodies) {
  // This body is 17 bytes: 4 of head, 5 for the integer, then 1 of type, 4 of length and 3 of
  // text. Cut at 7 it keeps 2 of the integer's 4 bytes; without its last byte the text has 2 left
  // where its length says 3.
  const std::string good = Body(EncodeMessage({MessageKind::Reply, 3, {std::int32_t{7}, std::string("abc")}}));
  const std::vector<std::pair<const char*, std::string>> broken = {
      {"too short for its head", std::string("\x02\x00\x03", 3)},
      {"unknown kind", std::string("\x04\x00\x03\x00", 4)},
      {"kind zero", std::string("\x00\x00\x03\x00", 4)},
      {"unknown field type", std::string("\x02\x00\x03\x00\x03", 5)},
      {"integer cut short", good.substr(0, 7)},
      {"bytes longer than the body", good.substr(0, good.size() - 1)},
      {"length near 4 GiB", std::string("\x02\x00\x03\x00\x02\xff\xff\xff\xff", 9)},
  };
  for (const auto& [why, body] : broken) EXPECT_FALSE(DecodeBody(body)) << why;
  const unsigned char huge[4] = {0x01, 0x00, 0x01, 0x00};  // 64 KiB + 1
  EXPECT_FALSE(BodyLength(huge));
}

// The first bytes of a PE file: the DOS header pointing at "PE\0\0" and the machine type.
std::string PeHead(std::uint16_t machine, std::uint32_t pe_offset = 0x80) {
  std::string head(0x200, '\0');
  head[0] = 'M';
  head[1] = 'Z';
  for (int i = 0; i < 4; ++i) head[0x3c + i] = static_cast<char>(pe_offset >> (8 * i));
  // Added in 64 bits because 0xfffffffe + 6 would wrap to 4 in 32 bits, pass the check and make
  // replace throw. Offsets outside the 0x200 bytes leave the head without a PE header.
  if (std::uint64_t{pe_offset} + 6 <= head.size()) {
    head.replace(pe_offset, 4, std::string("PE\0\0", 4));
    head[pe_offset + 4] = static_cast<char>(machine & 0xff);
    head[pe_offset + 5] = static_cast<char>(machine >> 8);
  }
  return head;
}

TEST(HostProgram, ReadsTheLibrarysMachineType) {
  EXPECT_EQ(PeMachine(PeHead(0x014c)), Machine::X86);
  EXPECT_EQ(PeMachine(PeHead(0x8664)), Machine::X64);
  EXPECT_EQ(PeMachine(PeHead(0xaa64)), Machine::Unknown);            // ARM64: no host for it
  EXPECT_EQ(PeMachine(PeHead(0x014c, 0x1000)), Machine::Unknown);    // PE header beyond the bytes read
  EXPECT_EQ(PeMachine(PeHead(0x014c, 0xfffffffe)), Machine::Unknown);  // an offset that wraps
  EXPECT_EQ(PeMachine("\x7f" "ELF"), Machine::Unknown);
  EXPECT_EQ(PeMachine(""), Machine::Unknown);
}

// The expected names depend on the build: the host of the build's own architecture has the plain
// name, the other one carries its bit count.
TEST(HostProgram, PicksTheHostOfTheLibrarysArchitecture) {
#if defined(_WIN32) && defined(__x86_64__)
  EXPECT_EQ(HostFileName(Machine::X64), "VantrelDeviceHost.exe");
  EXPECT_EQ(HostFileName(Machine::X86), "VantrelDeviceHost32.exe");
#elif defined(_WIN32)
  EXPECT_EQ(HostFileName(Machine::X86), "VantrelDeviceHost.exe");
  EXPECT_EQ(HostFileName(Machine::X64), "VantrelDeviceHost64.exe");
#else
  EXPECT_EQ(HostFileName(Machine::Unknown), "vantrel-devicehost");
#endif
}

TEST(RestartPause, GrowsWhileHostsKeepEndingAndStartsAgainAfterALongRun) {
  using namespace std::chrono_literals;
  RestartPause pause;
  std::vector<long long> seconds;
  // The first end costs no pause, then it doubles from 1 s; after 32 the next would be 64, which
  // is held at 60.
  for (int i = 0; i < 9; ++i) seconds.push_back(std::chrono::duration_cast<std::chrono::seconds>(pause.AfterEnd(2s)).count());
  EXPECT_EQ(seconds, (std::vector<long long>{0, 1, 2, 4, 8, 16, 32, 60, 60}));
  EXPECT_EQ(pause.AfterEnd(10min), RestartPause::Duration::zero());
  // The long run counted as a first end again, so the short run after it waits 1 s and not 60.
  EXPECT_EQ(pause.AfterEnd(1s), std::chrono::duration_cast<RestartPause::Duration>(1s));
}

TEST(CallDeadlines, TheTableAndTheSettingThatOnlyLengthens) {
  struct Case {
    CallClass call_class;
    std::optional<std::string> setting;
    int expected_ms;
  };
  // A setting of 20000 lengthens both classes. Text that is not a plain positive number leaves the
  // table's value, and a huge number is held to kLongestDeadlineMs.
  const Case cases[] = {
      {CallClass::Short, std::nullopt, 5000},
      {CallClass::CardAttempt, std::nullopt, 10000},
      {CallClass::Short, "20000", 20000},
      {CallClass::CardAttempt, "20000", 20000},
      {CallClass::CardAttempt, "7000", 10000},  // never shorter than the table
      {CallClass::Short, "", 5000},
      {CallClass::Short, "-20000", 5000},
      {CallClass::Short, "20 s", 5000},
      {CallClass::Short, "999999999", kLongestDeadlineMs},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallDeadlineMs(c.call_class, c.setting), c.expected_ms) << c.setting.value_or("(absent)");
  }
}

}  // namespace
}  // namespace vantrel::devicehost
