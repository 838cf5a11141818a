// The accepting thread's rules with short limits, on real loopback connections to a server of the
// test's own process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/resource.h>
#include <sys/socket.h>
#endif

#include "platform/loopback_pair.h"
#include "platform/net.h"
#include "platform/peer_owner.h"
#include "transport/listener.h"
#include "transport/policy_responder.h"

namespace vantrel::transport {
namespace {

using namespace std::chrono_literals;

constexpr int kPatienceMs = 10000;  // a test fails after this rather than hang

// Begins behind the request target and ends after the last fixed header, without the blank line.
// Upgrade adds that, so further headers can go in between.
const std::string kUpgrade =
    "HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

// Each extra header must bring its own CR LF. The blank line added at the end is what makes the
// request whole for the server.
std::string Upgrade(const std::string& target, const std::string& headers = "") {
  return "GET " + target + " " + kUpgrade + headers + "\r\n";
}

platform::OwnedSocket Connect(std::uint16_t port) {
  platform::OwnedSocket socket(platform::ConnectLoopback(port));
  // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
  // void.
  EXPECT_TRUE(socket);
  return socket;
}

void Send(const platform::OwnedSocket& socket, const std::string& bytes) {
  // A failure here leaves this helper only, and the calling test goes on.
  ASSERT_TRUE(platform::SendAll(socket.get(), bytes.data(), bytes.size()));
}

// Everything the server sends until it ends the connection or the time runs out.
std::string ReadUntilClosed(const platform::OwnedSocket& socket, bool& closed) {
  std::string got;
  char buffer[512];
  closed = false;
  for (;;) {
    const int n = platform::Receive(socket.get(), buffer, sizeof buffer, kPatienceMs);
    // The timeout is told apart first, because the next test takes any result of zero or less for
    // the end of the connection, a reset included. The patience counts anew for each receive and
    // does not bound the whole loop.
    if (n == platform::kReceiveTimeout) return got;
    if (n <= 0) {
      closed = true;
      return got;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// The server's answer to an opening request, up to its blank line.
std::string ReadAnswer(const platform::OwnedSocket& socket) {
  std::string answer;
  char byte;
  // Reads byte by byte so that nothing behind the blank line is taken: frames the server sends
  // after its answer stay in the socket for the next read.
  while (answer.find("\r\n\r\n") == std::string::npos &&
         platform::Receive(socket.get(), &byte, 1, kPatienceMs) == 1) {
    answer += byte;
  }
  return answer;
}

// With the start position 0, rfind matches at the very beginning of the text or not at all.
bool Switched(const std::string& answer) { return answer.rfind("HTTP/1.1 101 ", 0) == 0; }

class AcceptTest : public ::testing::Test {
 protected:
  // The sockets need the network library started first. Once is enough for all tests of this
  // fixture.
  static void SetUpTestSuite() { ASSERT_TRUE(platform::NetStartup()); }

  // Limits short enough for a test to sit through. A test about something else raises the ones
  // that could end its connections too early.
  static ServerLimits Short() {
    ServerLimits limits;
    limits.silent = 200ms;
    limits.request_time = 200ms;
    limits.threads_end_within = 2s;
    return limits;
  }

  // Port 0 lets the system choose a free port, so runs do not collide. The number is known only
  // after Open, hence port() comes last.
  static std::uint16_t Listen(WebSocketServer& server) {
    EXPECT_TRUE(server.Open(0));
    EXPECT_TRUE(server.Start());
    return server.port();
  }
};

TEST_F(AcceptTest, AConnectionThatRunsOutOfTimeIsClosedUnansweredWhileARequestInTimeIsServed) {
  WebSocketServer server({}, Short());
  const std::uint16_t port = Listen(server);
  struct Case {
    const char* name;
    std::string sent;
  };
  // The three ways not to deliver a request: nothing at all, a beginning without its blank line,
  // and 20000 bytes that are no request. Each must end with a close and without a single byte in
  // answer.
  for (const Case& c : {Case{"silent", ""}, Case{"request never finished", "GET /pc HTTP/1.1\r\nHost: 127"},
                        Case{"not a request", std::string(20000, 'x')}}) {
    const platform::OwnedSocket socket = Connect(port);
    if (!c.sent.empty()) Send(socket, c.sent);
    bool closed = false;
    EXPECT_EQ(ReadUntilClosed(socket, closed), "") << c.name;
    EXPECT_TRUE(closed) << c.name;
  }
  const platform::OwnedSocket page = Connect(port);
  // The server is still fit to serve after the three failures.
  Send(page, Upgrade("/other"));
  EXPECT_TRUE(Switched(ReadAnswer(page)));
}

TEST_F(AcceptTest, AtTheBoundTheOldestConnectionBeingReadMakesRoomForTheNewest) {
  ServerLimits limits = Short();
  // A minute of allowed silence, so that a connection closed in this test was pushed out by the
  // bound and not by the clock.
  limits.silent = 60s;
  // The first three connections fill the bound. The fourth makes the server close the one that has
  // waited longest, and the second and the newest remain.
  limits.max_waiting = 3;
  WebSocketServer server({}, limits);
  const std::uint16_t port = Listen(server);
  // The listener's backlog is first in, first out: the connections are taken in this order.
  const platform::OwnedSocket oldest = Connect(port);
  const platform::OwnedSocket second = Connect(port);
  const platform::OwnedSocket third = Connect(port);
  const platform::OwnedSocket newest = Connect(port);
  bool closed = false;
  // Waiting for this close also makes sure that the newest connection has been taken before the
  // requests go out.
  ReadUntilClosed(oldest, closed);
  EXPECT_TRUE(closed);
  for (const platform::OwnedSocket* kept : {&second, &newest}) {
    Send(*kept, Upgrade("/other"));
    EXPECT_TRUE(Switched(ReadAnswer(*kept)));
  }
}

TEST_F(AcceptTest, AWholeRequestWaitsWhileEveryServingPlaceIsBusyAndIsServedOnceOneIsFree) {
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  int asked = 0;
  bool second_asked_after_release = false;
  PageHooks hooks;
  // Runs on the server's threads. An empty string as the result lets the page in, as the 101
  // answers below show.
  hooks.admit = [&](const PageRequest&) -> std::optional<std::string> {
    std::unique_lock guard(lock);
    if (++asked == 1) {
      changed.notify_all();
      // The first call holds the one serving place here. wait_for gives up the lock while it
      // sleeps, so the test can set "released" and a second call could get in and be noticed.
      changed.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] { return released; });
    } else {
      // Remembers whether the second request was asked about only after the first was let go.
      second_asked_after_release = released;
    }
    return std::string();
  };
  ServerLimits limits = Short();
  // Longer than the other tests allow, so that the second connection does not run out of time
  // while the place is busy.
  limits.request_time = 5s;
  limits.max_served_at_once = 1;
  WebSocketServer server(hooks, limits);
  const std::uint16_t port = Listen(server);

  const platform::OwnedSocket first = Connect(port);
  Send(first, Upgrade("/other"));
  {
    std::unique_lock guard(lock);
    // The second connection must not be opened before the first one holds the place, or it might
    // be served first.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] { return asked == 1; }));
  }
  const platform::OwnedSocket second = Connect(port);
  Send(second, Upgrade("/other"));
  {
    std::lock_guard guard(lock);
    // Set under the lock, so the hook cannot miss the change between looking at the flag and going
    // to sleep.
    released = true;
    changed.notify_all();
  }
  EXPECT_TRUE(Switched(ReadAnswer(first)));
  EXPECT_TRUE(Switched(ReadAnswer(second)));
  // The server's thread wrote the flag, so it is read under the same lock. The guard is declared
  // after the server and is therefore released before the server's destructor runs.
  std::lock_guard guard(lock);
  EXPECT_TRUE(second_asked_after_release);
}

TEST_F(AcceptTest, StopEndsTheReadingAtOnceAndKeepsTheClientsServedUntilTheServerGoes) {
  std::mutex lock;
  std::condition_variable changed;
  std::string received;
  PageHooks hooks;
  hooks.message = [&](const std::string& text, const std::function<bool()>&) {
    std::lock_guard guard(lock);
    received = text;
    changed.notify_all();
  };
  ServerLimits limits = Short();
  // Both limits are a minute, so neither can be what ends the pending request within the five
  // seconds allowed below.
  limits.silent = 60s;
  limits.request_time = 60s;
  auto server = std::make_unique<WebSocketServer>(hooks, limits);
  const std::uint16_t port = Listen(*server);
  const platform::OwnedSocket page = Connect(port);
  Send(page, Upgrade("/pc"));
  ASSERT_TRUE(Switched(ReadAnswer(page)));
  const platform::OwnedSocket pending = Connect(port);
  // A request line without the closing blank line keeps this connection in the reading stage when
  // Stop is called.
  Send(pending, "GET /pc HTTP/1.1\r\n");

  const auto before = std::chrono::steady_clock::now();
  // Stop ends the listening and the reading but not the clients already served. Those last until
  // the server object is destroyed, so the two steps are tested apart.
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "Stop waits for the pending request's minute";
  bool closed = false;
  EXPECT_EQ(ReadUntilClosed(pending, closed), "");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(platform::OwnedSocket(platform::ConnectLoopback(port))) << "still listening after Stop";

  // The page served before is still served: a masked text frame "hi" reaches the message hook.
  const std::string frame = {'\x81', '\x82', 1, 2, 3, 4, 'h' ^ 1, 'i' ^ 2};
  // 0x81 is a final text frame and 0x82 a masked one of two bytes, followed by the key 1, 2, 3, 4.
  // Each letter is XORed with its key byte: 'h' (0x68) goes out as 0x69 and 'i' (0x69) as 0x6B.
  Send(page, frame);
  {
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] { return received == "hi"; }));
  }
  server.reset();  // closes the page (1001) and ends its thread
  std::string rest = ReadUntilClosed(page, closed);
  EXPECT_TRUE(closed);
  // A final close frame (0x88), unmasked as a server sends it, with two payload bytes: 0x03E9 is
  // 1001. Nothing else was sent to the page before it.
  EXPECT_EQ(rest, std::string("\x88\x02\x03\xE9", 4));
}

TEST_F(AcceptTest, TheServerGoesWithinItsBoundWhileACommandStillRunsAndTheCommandEndsSafelyAfter) {
  struct Command {
    // The state shared by the test and the running command. All three flags are read and written
    // under the lock.
    std::mutex lock;
    std::condition_variable changed;
    bool running = false, released = false, ended = false;
  };
  const auto command = std::make_shared<Command>();  // the command's thread may outlive this test's frame
  PageHooks hooks;
  // Captures the shared pointer by value, so the hook keeps the lock and the flags alive for as
  // long as the server's thread holds the hook.
  hooks.message = [command](const std::string&, const std::function<bool()>&) {
    std::unique_lock guard(command->lock);
    command->running = true;
    command->changed.notify_all();
    command->changed.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] { return command->released; });
    command->ended = true;
    command->changed.notify_all();
  };
  ServerLimits limits = Short();
  // The time the server's destructor gives its threads. The command below takes far longer unless
  // it is released.
  limits.threads_end_within = 200ms;
  auto server = std::make_unique<WebSocketServer>(hooks, limits);
  const std::uint16_t port = Listen(*server);
  const platform::OwnedSocket page = Connect(port);
  Send(page, Upgrade("/pc"));
  ASSERT_TRUE(Switched(ReadAnswer(page)));
  Send(page, std::string{'\x81', '\x82', 1, 2, 3, 4, 'h' ^ 1, 'i' ^ 2});
  {
    std::unique_lock guard(command->lock);
    // The server may go only once the command is really running. Otherwise the test could pass
    // without a thread to leave behind.
    ASSERT_TRUE(command->changed.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] { return command->running; }));
  }
  const auto before = std::chrono::steady_clock::now();
  // "released" is still false, so the command sits in its wait of up to ten seconds. Returning
  // within five shows that the destructor did not wait for it.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  std::unique_lock guard(command->lock);
  command->released = true;
  command->changed.notify_all();
  // The command wakes up after its server is gone and must still run to its end. Waiting for that
  // here keeps the thread from being cut off in the middle.
  EXPECT_TRUE(command->changed.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] { return command->ended; }));
}

TEST_F(AcceptTest, ConnectionsResetBeforeTheirAcceptPushOutNoWaitingPage) {
  ServerLimits limits = Short();
  limits.silent = 60s;
  // The page and seven more connections fill the bound. If reset connections took places as well,
  // the eighth of the 300 would push out the page, which is the oldest.
  limits.max_waiting = 8;
  WebSocketServer server({}, limits);
  const std::uint16_t port = Listen(server);
  const platform::OwnedSocket page = Connect(port);  // waits silently, as while its user is asked
  for (int i = 0; i < 300; ++i) {
    platform::OwnedSocket reset(platform::ConnectLoopback(port));
    ASSERT_TRUE(reset);
#ifdef _WIN32
    // Lingering switched on with zero seconds makes the close send a reset instead of an orderly
    // end. The socket closes at the end of each round.
    const linger abort{1, 0};
    setsockopt(static_cast<SOCKET>(reset.get()), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
#else
    // The same setting as on Windows, with the socket and option types POSIX uses.
    const linger abort{1, 0};
    setsockopt(static_cast<int>(reset.get()), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
#endif
  }
  Send(page, Upgrade("/other"));
  EXPECT_TRUE(Switched(ReadAnswer(page)));
}

#ifndef _WIN32
TEST_F(AcceptTest, StartedUnderADesktopsSoftLimitTwoThousandWaitingConnectionsPushOutNoPage) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The test's own ends of the connections count against the same limit.
  if (limit.rlim_max < 8192) GTEST_SKIP() << "the hard limit of open files is too low for this test";
  // Only the soft limit is lowered. The hard one stays, which leaves room for the soft one to be
  // raised again without special rights.
  rlimit lowered = limit;
  lowered.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ServerLimits limits = Short();
  limits.silent = 60s;
  WebSocketServer server({}, limits);
  const std::uint16_t port = Listen(server);
  const platform::OwnedSocket page = Connect(port);  // the oldest, waiting on its user
  // With the page and the last one, as many as are read at once: none of them is pushed out by the
  // bound, so only a failing accept could push the page out.
  std::vector<platform::OwnedSocket> crowd;
  // 1998 connections with the page and the last one make 2000. Both ends live in this process, so
  // about 4000 handles are needed, far beyond the soft limit of 1024: the test can pass only if
  // starting the server raises that limit.
  for (int i = 0; i < 1998; ++i) crowd.push_back(Connect(port));
  const platform::OwnedSocket last = Connect(port);
  Send(last, Upgrade("/other"));
  ASSERT_TRUE(Switched(ReadAnswer(last)));  // every connection before it has been accepted
  Send(page, Upgrade("/other"));
  EXPECT_TRUE(Switched(ReadAnswer(page)));
}
#endif

TEST_F(AcceptTest, TheReadAtOnceBoundLeavesRoomUnderTheLimitOfOpenHandles) {
  struct Case {
    std::size_t limit, expected;
  };
  // The results fit half of what is left after 512 handles are set aside: (1024 - 512) / 2 = 256
  // and (4096 - 512) / 2 = 1792. The wanted 2000 is the ceiling, as with a limit of 1 << 20. A
  // limit of 300 leaves nothing to share out and still gives 1, and a limit of 0 does not reduce
  // the number.
  for (const Case& c : {Case{0, 2000}, Case{1024, 256}, Case{4096, 1792}, Case{1u << 20, 2000}, Case{300, 1}}) {
    EXPECT_EQ(RequestAcceptor::WaitingWithinHandles(2000, c.limit), c.expected) << c.limit;
  }
}

TEST_F(AcceptTest, ThePolicyResponderAnswersTheMarkerAndClosesWhatIsNot) {
  PolicyResponder responder({.quiet = 200ms});
  ASSERT_TRUE(responder.Open(0));
  ASSERT_TRUE(responder.Start());
  const platform::OwnedSocket asking = Connect(responder.port());
  // The marker has 22 characters and a closing NUL. The length is given because a string made from
  // the literal alone would stop before the NUL.
  Send(asking, std::string("<policy-file-request/>\0", 23));
  bool closed = false;
  const std::string policy = ReadUntilClosed(asking, closed);
  // The answer ends with a NUL of its own, which is counted in the 90 bytes.
  EXPECT_EQ(policy.size(), 90u);
  EXPECT_EQ(policy.back(), '\0');
  const platform::OwnedSocket other = Connect(responder.port());
  Send(other, "GET / HTTP/1.1\r\n\r\n");
  // An HTTP request is not the marker, so the connection is closed without an answer.
  EXPECT_EQ(ReadUntilClosed(other, closed), "");
  EXPECT_TRUE(closed);
  responder.Stop();
  EXPECT_FALSE(platform::OwnedSocket(platform::ConnectLoopback(responder.port())));
}

TEST(PeerOwnerTest, TheOtherEndOfThisProcesssConnectionIsThisUsersAndAClosedEndIsGone) {
  // This test does not use the fixture above and so has to start the network library itself.
  ASSERT_TRUE(platform::NetStartup());
  platform::LoopbackPair pair = platform::ConnectLoopbackPair();
  ASSERT_TRUE(pair.accepted);
  const platform::PeerOwner owner = platform::FindPeerOwner(pair.accepted.get());
#ifdef _WIN32
  // Wine's table names no owner; Windows' names this process.
  EXPECT_NE(owner.kind, platform::PeerOwnerKind::OtherUser) << owner.description;
#else
  EXPECT_EQ(owner.kind, platform::PeerOwnerKind::SameUser) << owner.description;
  // Only the far end is closed. The accepted socket stays open, so the question can still be
  // asked, and the answer changes to Gone.
  pair.connected.reset();
  EXPECT_EQ(platform::FindPeerOwner(pair.accepted.get()).kind, platform::PeerOwnerKind::Gone);
#endif
}

}  // namespace
}  // namespace vantrel::transport
