// The channel between the service and its desktop companion: whole lines or nothing, over real
// socket pairs.
#include "desktop/shared/desktop_channel_posix.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shared/desktop_line.h"

namespace vantrel::desktop {
namespace {

using namespace std::chrono_literals;

struct Read {
  std::vector<std::string> lines;
  std::vector<std::size_t> skipped;
};

Read Feed(ChannelLineReader& reader, const std::vector<std::string>& chunks) {
  Read read;
  for (const std::string& chunk : chunks) {
    reader.Take(chunk, [&](std::string_view line) { read.lines.emplace_back(line); },
                [&](std::size_t bytes) { read.skipped.push_back(bytes); });
  }
  return read;
}

TEST(DesktopChannel, LinesComeWholeAndAnOverLongOneIsSkippedUpToItsEndNeverParsedFromItsMiddle) {
  {
    ChannelLineReader reader(16);
    const Read read = Feed(reader, {"ans", "wer 1 allow\nex", "it\n", "\n"});
    EXPECT_EQ(read.lines, (std::vector<std::string>{"answer 1 allow", "exit", ""}));
    EXPECT_TRUE(read.skipped.empty());
  }
  {
    // An over-long line that ends in a command's name, in pieces: skipped whole, said once, and the
    // line after it is read.
    ChannelLineReader reader(16);
    const Read read = Feed(reader, {"x", std::string(20, 'y'), std::string(30, 'z') + " tray", "\nexit\n"});
    EXPECT_EQ(read.lines, (std::vector<std::string>{"exit"}));
    EXPECT_EQ(read.skipped, (std::vector<std::size_t>{1 + 20 + 35 + 1}));
  }
  {
    // The longest line passes (its '\n' counted); one byte more does not.
    ChannelLineReader reader(16);
    const Read read = Feed(reader, {std::string(15, 'a') + "\n" + std::string(16, 'b') + "\nc\n"});
    EXPECT_EQ(read.lines, (std::vector<std::string>{std::string(15, 'a'), "c"}));
    EXPECT_EQ(read.skipped, (std::vector<std::size_t>{17}));
  }
  {
    // At the real limit: a 69,637-byte line ending in "tray" is no "tray" command.
    ChannelLineReader reader;
    const Read read = Feed(reader, {std::string(69'633, 'q') + "tray\n", "origin 10 20\n"});
    EXPECT_EQ(read.lines, (std::vector<std::string>{"origin 10 20"}));
    EXPECT_EQ(read.skipped, (std::vector<std::size_t>{69'638}));
  }
}

class ChannelPair : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // A small buffer, so that a peer that does not read fills it within one line.
    const int bytes = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    sender_ = std::make_unique<ChannelEnd>(pair[0], 200ms);
    peer_ = pair[1];
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
  }

  // Everything the peer can read until the channel's end, cut into lines.
  Read ReadToTheEnd() {
    ChannelLineReader reader;
    Read read;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reader.Take(std::string_view(buffer, static_cast<std::size_t>(n)),
                  [&](std::string_view line) { read.lines.emplace_back(line); },
                  [&](std::size_t bytes) { read.skipped.push_back(bytes); });
    }
    return read;
  }

  std::unique_ptr<ChannelEnd> sender_;
  int peer_ = -1;
};

TEST_F(ChannelPair, ALineCutByAPeerThatStoppedReadingEndsTheChannelSoNothingIsGluedToIt) {
  EXPECT_EQ(sender_->Send({"status", "ready"}), ChannelSend::Sent);
  // Far more than the buffers hold: part of it goes out, then the send waits in vain.
  EXPECT_EQ(sender_->Send({"load", "1", std::string(60'000, 'a')}), ChannelSend::PeerDead);
  EXPECT_TRUE(sender_->PeerDead());
  EXPECT_TRUE(sender_->PeerStalled());
  EXPECT_EQ(sender_->Send({"tray"}), ChannelSend::PeerDead);  // nothing more goes out

  // The peer reads the whole line, then half a line and the end: never "tray" glued to the half.
  const Read read = ReadToTheEnd();
  EXPECT_EQ(read.lines, (std::vector<std::string>{"status ready"}));
  EXPECT_TRUE(read.skipped.empty());
}

TEST_F(ChannelPair, ALineTooLongForTheChannelIsNotSentAndTheChannelGoesOn) {
  // Spaces travel as %20: 30,000 of them make a line of 90 KB.
  EXPECT_EQ(sender_->Send({"load", "2", std::string(30'000, ' ')}), ChannelSend::TooLong);
  EXPECT_FALSE(sender_->PeerDead());
  EXPECT_EQ(sender_->Send({"show", "2"}), ChannelSend::Sent);
  sender_.reset();  // closes the service's end
  EXPECT_EQ(ReadToTheEnd().lines, (std::vector<std::string>{"show 2"}));
}

TEST_F(ChannelPair, APeerThatHasGoneIsDeadButWasNotStalled) {
  close(peer_);
  peer_ = -1;
  EXPECT_EQ(sender_->Send({"tray"}), ChannelSend::PeerDead);
  EXPECT_TRUE(sender_->PeerDead());
  EXPECT_FALSE(sender_->PeerStalled());
}

}  // namespace
}  // namespace vantrel::desktop
