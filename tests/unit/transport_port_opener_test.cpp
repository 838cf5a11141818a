// A taken port is tried again until it opens; the user hears of it once, and again when it opens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/net.h"
#include "transport/port_opener.h"

namespace vantrel::transport {
namespace {

// Guards g_notices, which the opener's thread may write while the test reads it.
std::mutex g_lock;
std::vector<std::pair<std::uint16_t, std::string>> g_notices;

// Copies the text into a string, since a view does not keep its characters alive.
void RecordNotice(std::uint16_t port, std::string_view text) {
  std::lock_guard guard(g_lock);
  g_notices.emplace_back(port, std::string(text));
}

// Returns a copy made under the lock, so the checks work on a snapshot.
std::vector<std::pair<std::uint16_t, std::string>> Notices() {
  std::lock_guard guard(g_lock);
  return g_notices;
}

TEST(PortOpener, ATakenPortIsNoticedOnceAndOpensOnceFreed) {
  ASSERT_TRUE(platform::NetStartup());
  SetPortNotice(&RecordNotice);
  // Port 0 lets the system choose a free port, which BoundPort then reads; `holder` keeps it
  // taken.
  platform::OwnedSocket holder(platform::ListenLoopback(0, 1));
  ASSERT_TRUE(holder);
  const std::uint16_t port = platform::BoundPort(holder.get());

  PortOpener opener(port, 1, "nothing is served", std::chrono::milliseconds(20));
  EXPECT_EQ(opener.TryOnce(), platform::kNoSocket);
  EXPECT_EQ(opener.TryOnce(), platform::kNoSocket);
  // Wrapping the result in OwnedSocket inside the task gives the opened socket an owner from the
  // start.
  auto opened = std::async(std::launch::async, [&] { return platform::OwnedSocket(opener.OpenWhenFree()); });
  // Several tries go by while the port is held, none of them told again.
  EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  const auto while_held = Notices();
  ASSERT_EQ(while_held.size(), 1u);
  EXPECT_EQ(while_held[0].first, port);
  const std::string& taken = while_held[0].second;
  const std::string named = "port " + std::to_string(port) + " is taken by ";
  const std::string unnamed = "port " + std::to_string(port) + " cannot be opened: address in use";
  // Either wording passes, because the holder of the port cannot be named in every case.
  EXPECT_TRUE(taken.starts_with(named) || taken == unnamed) << taken;

  holder.reset();
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const platform::OwnedSocket listening = opened.get();
  EXPECT_TRUE(listening);
  EXPECT_EQ(platform::BoundPort(listening.get()), port);
  const auto notices = Notices();
  ASSERT_EQ(notices.size(), 2u);
  // An empty text is the notice that the port has opened.
  EXPECT_EQ(notices[1], std::make_pair(port, std::string()));
  // The hook is set through a free function, not on the opener, so the test unsets it itself.
  SetPortNotice(nullptr);
}

}  // namespace
}  // namespace vantrel::transport
