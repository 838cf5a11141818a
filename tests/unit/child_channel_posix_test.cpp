#include <gtest/gtest.h>

#include <string>

#include "platform/child_channel.h"

namespace vantrel::platform {
namespace {

// A child that sends back whatever comes over its channel: the shell's cat on the inherited end.
std::unique_ptr<ChildProcess> EchoChild() {
  std::string error;
  auto child = StartChildWithChannel("/bin/sh", {"-c", "exec cat <&\"$2\" >&\"$2\"", "echo"}, "/", error);
  EXPECT_TRUE(child) << error;
  return child;
}

TEST(ChildChannel, CarriesBytesBothWaysAndSeesTheChildsEnd) {
  auto child = EchoChild();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->channel().Send("ping", 4));
  char back[4];
  ASSERT_EQ(child->channel().Receive(back, sizeof back), ChannelRead::Complete);
  EXPECT_EQ(std::string(back, 4), "ping");
  EXPECT_FALSE(child->WaitEnd(0).ended);

  child->Kill();
  EXPECT_EQ(child->channel().Receive(back, 1), ChannelRead::Closed);
  const ChildEnd end = child->WaitEnd(5000);
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.cause, "signal 9 (SIGKILL)");
  EXPECT_FALSE(child->channel().Send("x", 1));  // a failed send, not a SIGPIPE for the test
}

TEST(ChildChannel, AChildThatCannotStartEndsAtOnce) {
  std::string error;
  auto child = StartChildWithChannel("/nonexistent/host", {}, "/", error);
  ASSERT_TRUE(child);  // the fork worked; the program did not
  EXPECT_EQ(child->WaitEnd(5000).cause, "exit code 127");
  char byte;
  EXPECT_EQ(child->channel().Receive(&byte, 1), ChannelRead::Closed);
}

TEST(ChildChannel, OnlyTheNamedDescriptorIsAChannel) {
  EXPECT_FALSE(InheritedChannel("4"));
  EXPECT_FALSE(InheritedChannel("3,4"));
}

}  // namespace
}  // namespace vantrel::platform
