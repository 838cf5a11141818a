#include <gtest/gtest.h>

#include "protocol/resolution_argument.h"

namespace vantrel::protocol {
namespace {

TEST(CameraCommands, ResolutionArgument) {
  struct Case {
    const char* argument;
    FrameSize size;
  };
  const Case cases[] = {
      {"1280*720", {1280, 720}}, {"720", {0, 720}},      {"", {0, 0}},          {"*", {0, 0}},
      {"1920*", {1920, 0}},      {"*1080", {0, 1080}},   {"abc*def", {0, 0}},   {"800*600*4", {800, 600}},
      {" 640 * 480", {640, 480}}, {"-5*-7", {-5, -7}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseResolutionArgument(c.argument), c.size) << '"' << c.argument << '"';
}

TEST(CameraCommands, FrameIntervalFollowsTheWidth) {
  struct Case {
    int width;
    unsigned interval;
  };
  const Case cases[] = {
      {-1, 60},  {0, 60},    {640, 60},   {800, 60},   {801, 100},  {1280, 100}, {1281, 120},
      {1600, 120}, {1601, 150}, {1920, 150}, {2048, 150}, {2049, 200}, {2592, 200}, {2147483647, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameIntervalForWidth(c.width), c.interval) << c.width;
}

}  // namespace
}  // namespace vantrel::protocol
