// The WebSocket server's core in the test's own process: connections are real loopback TCP
// connections handed to the server as its accepting thread would hand them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "platform/loopback_pair.h"
#include "platform/net.h"
#include "transport/listener.h"

namespace vantrel::transport {
namespace {

constexpr int kPatienceMs = 10000;  // a test fails after this rather than hang

struct ServerFrame {
  std::uint8_t opcode = 0;
  std::string payload;
};

// One page as a browser would be: the page's end of a connection the server serves.
struct Page {
  platform::OwnedSocket socket;
  ClientRef client;  // the server's side, to compare with what it filed

  // Reads exactly `length` bytes; false when the connection ends or the time runs out.
  bool ReadExactly(std::string& out, std::size_t length) {
    out.clear();
    char buffer[4096];
    while (out.size() < length) {
      const int wanted = static_cast<int>(std::min(sizeof buffer, length - out.size()));
      const int n = platform::Receive(socket.get(), buffer, wanted, kPatienceMs);
      if (n <= 0) return false;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  std::string ReadHandshakeAnswer() {
    std::string answer, byte;
    while (answer.find("\r\n\r\n") == std::string::npos && ReadExactly(byte, 1)) answer += byte;
    return answer;
  }

  // The next frame the server sent (short, unmasked frames only); nullopt when none comes.
  std::optional<ServerFrame> ReadFrame() {
    std::string head, payload;
    if (!ReadExactly(head, 2)) return std::nullopt;
    const std::size_t length = static_cast<unsigned char>(head[1]) & 0x7F;
    if (length >= 126 || !ReadExactly(payload, length)) return std::nullopt;
    return ServerFrame{static_cast<std::uint8_t>(head[0] & 0x0F), payload};
  }

  // The status of the close frame the server sent, skipping other frames; 0 when none came.
  std::uint16_t ReadCloseStatus() {
    while (const auto frame = ReadFrame()) {
      if (frame->opcode == kClose && frame->payload.size() >= 2) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(frame->payload[0]) << 8 |
                                          static_cast<unsigned char>(frame->payload[1]));
      }
    }
    return 0;
  }

  // Sends a masked frame as a browser does.
  void SendFrame(Opcode opcode, const std::string& payload) {
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    std::string frame{static_cast<char>(0x80 | opcode), static_cast<char>(0x80 | payload.size())};
    frame.append(mask, sizeof mask);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    ASSERT_TRUE(platform::SendAll(socket.get(), frame.data(), frame.size()));
  }

  void SayGoodbye() { SendFrame(kClose, std::string("\x03\xE8", 2)); }
};

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::NetStartup()); }

  PageHooks Hooks() {
    PageHooks hooks;
    hooks.message = [this](const std::string& text, const std::function<bool()>&) {
      std::unique_lock guard(lock_);
      messages_.push_back(text);
      changed_.notify_all();
      // "hold" is a command that runs until the test lets it end.
      if (text == "hold") changed_.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [this] { return released_; });
    };
    hooks.goodbye = [this] { ++goodbyes_; };
    return hooks;
  }

  // Has the server serve a page's opening request on `target` with `headers` besides the usual
  // ones; `answer` gets the server's answer.
  static Page Request(WebSocketServer& server, const std::string& target, const std::string& headers,
                      std::string& answer) {
    platform::LoopbackPair pair = platform::ConnectLoopbackPair();
    EXPECT_TRUE(pair.accepted);
    Page page{std::move(pair.connected), std::make_shared<Client>(std::move(pair.accepted))};
    server.ServeConnection(page.client,
                           ParseRequestHead("GET " + target +
                                            " HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: "
                                            "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                            "Sec-WebSocket-Version: 13\r\n" +
                                            headers + "\r\n"),
                           "");
    answer = page.ReadHandshakeAnswer();
    return page;
  }

  // Connects a page on `target` and has the server answer and file it.
  static Page Connect(WebSocketServer& server, const std::string& target, const std::string& headers = "") {
    std::string answer;
    Page page = Request(server, target, headers, answer);
    EXPECT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << target;
    return page;
  }

  bool WaitForMessage(const std::string& text) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] {
      return std::find(messages_.begin(), messages_.end(), text) != messages_.end();
    });
  }

  void Release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool released_ = false;
  std::atomic<int> goodbyes_{0};
};

TEST_F(ServerTest, PagesAreFiledByRoleAndTheNewestPageOfARoleWins) {
  WebSocketServer server(Hooks());
  Page first = Connect(server, "/pc?id=1");
  Page sign = Connect(server, "/sign");
  EXPECT_EQ(server.registry().PcClient(), first.client);
  EXPECT_EQ(server.registry().SignClient(), sign.client);

  Page second = Connect(server, "/pcview");
  Page other = Connect(server, "/PC");  // no role: case counts
  EXPECT_EQ(server.registry().PcClient(), second.client);
  EXPECT_EQ(server.registry().SignClient(), sign.client);

  server.SendToPc("to the newest");
  const auto frame = second.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, kText);
  EXPECT_EQ(frame->payload, "to the newest");

  // The first page is still served: its messages run, though replies go to the newest.
  first.SendFrame(kText, "still here");
  server.SendToSign("to the pad's screen");
  const auto sign_frame = sign.ReadFrame();
  ASSERT_TRUE(sign_frame);
  EXPECT_EQ(sign_frame->payload, "to the pad's screen");
}

TEST_F(ServerTest, AtTheBoundTheOldestClientWithoutARoleMakesRoom) {
  WebSocketServer server(Hooks(), ServerLimits{.max_connections = 3});
  Page pc = Connect(server, "/pc");
  Page oldest = Connect(server, "/other");
  Page newer = Connect(server, "/other");

  Page newest = Connect(server, "/other");  // the fourth: the oldest without a role goes
  EXPECT_EQ(oldest.ReadCloseStatus(), kClosePolicyViolation);

  Page pc_again = Connect(server, "/pc");  // a page with a role is never refused
  EXPECT_EQ(newer.ReadCloseStatus(), kClosePolicyViolation);
  EXPECT_EQ(server.registry().PcClient(), pc_again.client);
  EXPECT_FALSE(pc.client->closed());  // the earlier "/pc" page is not pushed out for room
  EXPECT_FALSE(newest.client->closed());
}

TEST_F(ServerTest, AGoodbyeClosesItsOwnSessionOnly) {
  WebSocketServer server(Hooks());
  {
    Page pc = Connect(server, "/pc");
    Page sign = Connect(server, "/sign");
    // Once a message of the page has run, the page is known to have been there after its "/sign"
    // page came: its goodbye closes both.
    pc.SendFrame(kText, "hello");
    ASSERT_TRUE(WaitForMessage("hello"));
    pc.SayGoodbye();
    EXPECT_EQ(pc.ReadCloseStatus(), kCloseNormal);    // answered
    EXPECT_EQ(sign.ReadCloseStatus(), kCloseNormal);  // and its "/sign" page closed with it
    EXPECT_EQ(goodbyes_, 1);
  }

  // A page that says goodbye while one of its commands runs, and a page that comes before that
  // command ends: the newer page is a new session. It stays, and so do the page on the pad's
  // screen and the pad, which are its own.
  Page leaving = Connect(server, "/pc");
  leaving.SendFrame(kText, "hold");
  ASSERT_TRUE(WaitForMessage("hold"));
  leaving.SayGoodbye();
  Page newer = Connect(server, "/pc");
  Release();
  EXPECT_EQ(leaving.ReadCloseStatus(), kCloseNormal);
  EXPECT_EQ(goodbyes_, 1);
  EXPECT_FALSE(newer.client->closed());
  server.SendToPc("still served");
  const auto frame = newer.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, "still served");
}

// Whether `condition` comes true within the test's patience.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Ends a page's connection with a reset, as a killed browser may.
void Reset(Page& page) {
  linger hard{};
  hard.l_onoff = 1;
  hard.l_linger = 0;
#ifdef _WIN32
  const SOCKET native = static_cast<SOCKET>(page.socket.get());
#else
  const int native = static_cast<int>(page.socket.get());
#endif
  setsockopt(native, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  page.socket.reset();
}

TEST_F(ServerTest, TheObsoleteOriginHeaderNamesThePageAndThePcPageCountsOnlyWhileItIsThere) {
  std::mutex seen_lock;
  std::vector<PageRequest> seen;
  PageHooks hooks = Hooks();
  hooks.admit = [&](const PageRequest& request) -> std::optional<std::string> {
    std::lock_guard guard(seen_lock);
    seen.push_back(request);
    return request.origin_header.value_or("");
  };
  const auto last = [&] {
    std::lock_guard guard(seen_lock);
    return seen.back();
  };
  WebSocketServer server(hooks);

  Page old_browser = Connect(server, "/x", "Sec-WebSocket-Origin: https://old.example\r\n");
  EXPECT_EQ(last().origin_header, "https://old.example");  // a page of that origin, not a program
  Page both = Connect(server, "/x", "Sec-WebSocket-Origin: https://old.example\r\nOrigin: https://new.example\r\n");
  EXPECT_EQ(last().origin_header, "https://new.example");
  Page program = Connect(server, "/x");
  EXPECT_EQ(last().origin_header, std::nullopt);

  // A "/pc" page that ends without a close frame, by closing or by resetting its connection, no
  // longer counts for a "/sign" page of its origin.
  for (const bool reset : {false, true}) {
    Page pc = Connect(server, "/pc", "Origin: https://counter.example\r\n");
    Page sign = Connect(server, "/sign", "Origin: https://counter.example\r\n");
    EXPECT_EQ(last().pc_origin, "https://counter.example");
    if (reset) {
      Reset(pc);
    } else {
      pc.socket.reset();
    }
    ASSERT_TRUE(Eventually([&] { return pc.client->closed(); })) << reset;
    Page later = Connect(server, "/sign", "Origin: https://counter.example\r\n");
    EXPECT_EQ(last().pc_origin, std::nullopt) << reset;
    EXPECT_EQ(goodbyes_, 0);  // no goodbye was said
  }
}

TEST_F(ServerTest, ASignPageWhoseGoodbyeIsItsOwnLeavesTheSessionAndARefusedOneIsNotFiled) {
  PageHooks hooks = Hooks();
  std::vector<std::string> targets;
  hooks.sign_goodbye = [&](std::string_view target, const std::string&) -> std::optional<GoodbyeReach> {
    targets.emplace_back(target);
    if (target == "/sign?own") return GoodbyeReach::OwnConnection;
    if (target == "/sign?refused") return std::nullopt;
    return GoodbyeReach::Session;
  };
  std::optional<Page> pc;
  std::uint16_t pc_status = 0;
  std::thread browser;
  {
    WebSocketServer server(hooks);
    pc = Connect(server, "/pc");
    Page sign = Connect(server, "/sign");

    std::string answer;
    Page refused = Request(server, "/sign?refused", "", answer);
    EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    EXPECT_EQ(server.registry().SignClient(), sign.client);

    Page own = Connect(server, "/sign?own");
    EXPECT_EQ(server.registry().SignClient(), own.client);  // it hears the pad as the newest "/sign" page
    pc->SendFrame(kText, "after the page came");
    ASSERT_TRUE(WaitForMessage("after the page came"));
    own.SayGoodbye();
    EXPECT_EQ(own.ReadCloseStatus(), kCloseNormal);
    // A "/pc" page is never asked about, nor is one that is both.
    Page both = Connect(server, "/pc/sign?own");
    EXPECT_EQ(targets, (std::vector<std::string>{"/sign", "/sign?refused", "/sign?own"}));
    // The "/pc" page answers the server's close as a browser does, so the server's end, which waits
    // for that page's thread, is not left waiting (Wine's recv does not wake on a local shutdown).
    browser = std::thread([&] {
      pc_status = pc->ReadCloseStatus();
      pc->socket.reset();
    });
  }
  browser.join();
  // Its goodbye touched neither the page on the pad's screen and the pad nor the "/pc" page, which
  // was open until the server went.
  EXPECT_EQ(goodbyes_, 0);
  EXPECT_EQ(pc_status, kCloseGoingAway);

  // A "/sign" page whose goodbye reaches the session ends it as before.
  WebSocketServer server(hooks);
  Page counter = Connect(server, "/pc");
  Page shown = Connect(server, "/sign?shown");
  counter.SendFrame(kText, "with its sign page");
  ASSERT_TRUE(WaitForMessage("with its sign page"));
  shown.SayGoodbye();
  EXPECT_EQ(shown.ReadCloseStatus(), kCloseNormal);
  EXPECT_EQ(counter.ReadCloseStatus(), kCloseNormal);
  EXPECT_EQ(goodbyes_, 1);
}

TEST_F(ServerTest, OnlyVersion13IsSpokenAndOtherVersionsAreToldSo) {
  WebSocketServer server(Hooks());
  const auto serve = [&](const std::string& version_line) {
    platform::LoopbackPair pair = platform::ConnectLoopbackPair();
    Page page{std::move(pair.connected), std::make_shared<Client>(std::move(pair.accepted))};
    server.ServeConnection(page.client,
                           ParseRequestHead("GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
                                            "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                                            version_line + "\r\n"),
                           "");
    return page.ReadHandshakeAnswer();
  };
  const std::string upgrade_required =
      "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const struct {
    const char* line;
    bool spoken;
  } cases[] = {
      {"Sec-WebSocket-Version: 13\r\n", true},  {"sec-websocket-version:13 \r\n", true},
      {"", false},                              {"Sec-WebSocket-Version: 8\r\n", false},
      {"Sec-WebSocket-Version: 12\r\n", false}, {"Sec-WebSocket-Version: 13, 8\r\n", false},
      {"Sec-WebSocket-Version: 013\r\n", false}, {"Sec-WebSocket-Version:\r\n", false},
  };
  for (const auto& c : cases) {
    const std::string answer = serve(c.line);
    if (c.spoken) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << c.line;
    } else {
      EXPECT_EQ(answer, upgrade_required) << c.line;
    }
  }
}

TEST_F(ServerTest, WhenTheServerGoesItsClientsAreClosedAndItsThreadsHaveEnded) {
  std::optional<Page> page;
  std::uint16_t status = 0;
  std::thread browser;
  {
    WebSocketServer server(Hooks());
    page = Connect(server, "/pc");
    // The page answers the server's close as a browser does: it ends its side of the connection.
    browser = std::thread([&] {
      status = page->ReadCloseStatus();
      page->socket.reset();
    });
  }
  browser.join();
  EXPECT_EQ(status, kCloseGoingAway);
  EXPECT_TRUE(page->client->closed());
}

}  // namespace
}  // namespace vantrel::transport
