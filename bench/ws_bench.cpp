// The client side of the service bench (bench/service-bench.sh): a bare WebSocket client on BSD
// sockets, so that its own cost stays small beside what it measures. Prints key=value figures.
//
//   ws_bench start IDLE_SECONDS -- COMMAND...   exec to listening on 12001, then resident size,
//                                               CPU, threads and wake-ups over IDLE_SECONDS
//   ws_bench rtt PORT CLIENTS SECONDS [shared]  round trips of short texts; with "shared" the
//                                               replies of every client come to the last one
//                                               (the service's PcSocket), else to each sender
//   ws_bench handshakes OPEN COUNT              times COUNT opening handshakes, one after another,
//                                               while OPEN other connections are open (silent)
//   ws_bench stream RESOLUTION COUNT [PID]      reply times of COUNT texts while the camera
//                                               streams at RESOLUTION ("640*480"); with the
//                                               service's PID also its CPU time per frame
//   ws_bench extend RESOLUTION|none COUNT       reply times of COUNT PiboExtendUrl commands (the
//                                               pad's page opened, work of the service's main
//                                               thread) while the camera streams, or without it;
//                                               after_frame: replies that came in behind a frame
//                                               sent meanwhile (their median apart), no_frame_p95:
//                                               the p95 of the others
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int yes = 1;  // as browsers do
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// One client connection: the opening handshake, masked text frames out, whole messages in.
class WsClient {
 public:
  bool Open(int port, const std::string& path) {
    fd_ = Connect(port);
    if (fd_ < 0) return false;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!WriteAll(fd_, request.data(), request.size())) return false;
    while (in_.find("\r\n\r\n") == std::string::npos) {
      if (!Fill()) return false;
    }
    if (in_.rfind("HTTP/1.1 101", 0) != 0) return false;
    in_.erase(0, in_.find("\r\n\r\n") + 4);
    return true;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool SendText(const std::string& text) {
    std::string frame;
    frame += static_cast<char>(0x81);
    if (text.size() < 126) {
      frame += static_cast<char>(0x80 | text.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(text.size() >> 8);
      frame += static_cast<char>(text.size() & 0xFF);
    }
    frame.append("\x11\x22\x33\x44", 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ "\x11\x22\x33\x44"[i % 4]);
    return WriteAll(fd_, frame.data(), frame.size());
  }
  // The next data message's payload; false when the connection ends.
  bool Receive(std::string& message) {
    for (;;) {
      if (in_.size() >= 2) {
        const auto b = [this](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
        std::size_t header = 2;
        std::uint64_t length = b(1) & 0x7F;
        if (length == 126 && in_.size() >= 4) {
          length = (b(2) << 8) | b(3);
          header = 4;
        } else if (length == 127 && in_.size() >= 10) {
          length = 0;
          for (int i = 2; i < 10; ++i) length = (length << 8) | b(i);
          header = 10;
        } else if (length >= 126) {
          header = 0;  // length bytes not here yet
        }
        if (header && in_.size() >= header + length) {
          const int opcode = b(0) & 0x0F;
          message.assign(in_, header, length);
          in_.erase(0, header + length);
          if (opcode == 8) return false;
          if (opcode == 1 || opcode == 2) return true;
          continue;
        }
      }
      if (!Fill()) return false;
    }
  }

 private:
  bool Fill() {
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    in_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string in_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// ---- start-up, resident size, wake-ups

long ReadStatusKb(int pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

double CpuMs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ContextSwitches(int pid) {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return total;
}

int Start(int idle_seconds, char** command) {
  const auto begin = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  double listening_ms = -1;
  while (Clock::now() - begin < std::chrono::seconds(10)) {
    const int fd = Connect(12001);
    if (fd >= 0) {
      listening_ms = Us(Clock::now() - begin) / 1000.0;
      close(fd);
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const double start_cpu = CpuMs(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the accepted probe connection settles
  const long rss = ReadStatusKb(pid, "VmRSS:");
  const long threads = ReadStatusKb(pid, "Threads:");
  const long before = ContextSwitches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long wakeups = ContextSwitches(pid) - before;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::printf("start_ms=%.1f start_cpu_ms=%.0f rss_mb=%.1f threads=%ld idle_wakeups_per_s=%.2f\n", listening_ms,
              start_cpu, static_cast<double>(rss) / 1024.0, threads,
              idle_seconds > 0 ? static_cast<double>(wakeups) / idle_seconds : 0.0);
  return listening_ms < 0 ? 1 : 0;
}

// ---- round trips and messages per second

int RoundTrips(int port, int clients, int seconds, bool shared) {
  std::vector<WsClient> connections(static_cast<std::size_t>(clients));
  for (auto& c : connections) {
    if (!c.Open(port, "/pc")) {
      std::fprintf(stderr, "ws_bench: cannot connect to %d\n", port);
      return 1;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string text = "ping";
  std::atomic<bool> stop{false};
  std::atomic<long> replies{0};
  std::vector<double> rtts;
  const auto begin = Clock::now();
  if (clients == 1) {
    WsClient& c = connections[0];
    std::string reply;
    while (Clock::now() - begin < std::chrono::seconds(seconds)) {
      const auto sent = Clock::now();
      if (!c.SendText(text) || !c.Receive(reply)) return 1;
      rtts.push_back(Us(Clock::now() - sent));
    }
    replies = static_cast<long>(rtts.size());
  } else {
    // Every client keeps one text on its way; a reply lets one more go (replies are not told
    // apart when they all come to one connection).
    std::counting_semaphore<1 << 16> window(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        while (!stop) {
          if (!window.try_acquire_for(std::chrono::milliseconds(100))) continue;
          if (!connections[static_cast<std::size_t>(i)].SendText(text)) return;
        }
      });
    }
    std::vector<std::thread> readers;
    for (int i = shared ? clients - 1 : 0; i < clients; ++i) {
      readers.emplace_back([&, i] {
        std::string reply;
        while (connections[static_cast<std::size_t>(i)].Receive(reply)) {
          ++replies;
          window.release();
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    for (auto& t : readers) t.detach();
  }
  const double elapsed = Us(Clock::now() - begin) / 1e6;
  std::printf("clients=%d msgs_per_s=%.0f", clients, static_cast<double>(replies) / elapsed);
  if (!rtts.empty()) std::printf(" rtt_p50_us=%.1f rtt_p99_us=%.1f", Percentile(rtts, 0.5), Percentile(rtts, 0.99));
  std::printf("\n");
  std::fflush(stdout);
  std::_Exit(0);  // readers may still be blocked
}

// ---- reply latency while the camera streams

int Stream(const std::string& resolution, int count, int pid) {
  WsClient pc;
  if (!pc.Open(12001, "/pc")) return 1;
  std::mutex lock;
  std::deque<Clock::time_point> waiting;
  std::vector<double> latencies;
  std::atomic<long> frames{0};
  std::atomic<long> frame_bytes{0};
  std::thread reader([&] {
    std::string message;
    while (pc.Receive(message)) {
      if (message.find("\"PiboFrameBase64\"") != std::string::npos) {
        ++frames;
        frame_bytes += static_cast<long>(message.size());
      } else if (message == "{\"typeName\":\"test\"}") {
        std::lock_guard guard(lock);
        if (!waiting.empty()) {
          latencies.push_back(Us(Clock::now() - waiting.front()) / 1000.0);
          waiting.pop_front();
        }
      }
    }
  });
  pc.SendText(R"({"method":"PiboOpenCamera","param":""})");
  pc.SendText(R"({"method":"PiboSetResolution","param":")" + resolution + "\"}");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  frames = 0;
  frame_bytes = 0;
  const double cpu_before = pid > 0 ? CpuMs(pid) : 0;
  const auto begin = Clock::now();
  for (int i = 0; i < count; ++i) {
    {
      std::lock_guard guard(lock);
      waiting.push_back(Clock::now());
    }
    pc.SendText("ping " + std::to_string(i));
    // Spread over the frame intervals so that texts meet frames at every phase.
    std::this_thread::sleep_for(std::chrono::microseconds(9000 + (i * 7919) % 11000));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double elapsed = Us(Clock::now() - begin) / 1e6;
  const double cpu_ms = pid > 0 ? CpuMs(pid) - cpu_before : 0;
  pc.SendText(R"({"method":"PiboCloseCamera","param":""})");
  std::lock_guard guard(lock);
  if (pid > 0 && frames > 0) std::printf("cpu_ms_per_frame=%.1f ", cpu_ms / static_cast<double>(frames));
  const long over = std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 5.0; });
  std::printf("resolution=%s frames_per_s=%.1f frame_kb=%.0f replies=%zu/%d p50_ms=%.2f p95_ms=%.2f p99_ms=%.2f "
              "max_ms=%.2f over_5ms=%ld\n",
              resolution.c_str(), static_cast<double>(frames) / elapsed,
              frames ? static_cast<double>(frame_bytes) / static_cast<double>(frames) / 1024.0 : 0.0, latencies.size(),
              count, Percentile(latencies, 0.5), Percentile(latencies, 0.95), Percentile(latencies, 0.99),
              Percentile(latencies, 1.0), over);
  std::fflush(stdout);
  std::_Exit(0);
}

// Opening handshakes timed from connect to the whole 101 answer, with `open` silent connections
// held beside them (each is a socket of the client and one of the service in the kernel's tables).
int Handshakes(int open, int count) {
  std::vector<int> held;
  for (int i = 0; i < open; ++i) {
    const int fd = Connect(12001);
    if (fd < 0) break;
    held.push_back(fd);
  }
  const std::string request =
      "GET /idle HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const auto begin = Clock::now();
    const int fd = Connect(12001);
    if (fd < 0) continue;
    std::string answer;
    char buffer[512];
    if (WriteAll(fd, request.data(), request.size())) {
      while (answer.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (answer.rfind("HTTP/1.1 101 ", 0) == 0) times.push_back(Us(Clock::now() - begin) / 1000.0);
    close(fd);
  }
  for (const int fd : held) close(fd);
  std::printf("open=%zu handshakes=%zu/%d p50_ms=%.3f p95_ms=%.3f max_ms=%.3f\n", held.size(), times.size(), count,
              Percentile(times, 0.5), Percentile(times, 0.95), Percentile(times, 1.0));
  return times.empty() ? 1 : 0;
}

// ---- the main thread's commands while the camera streams

int ExtendWhileStreaming(const std::string& resolution, int count) {
  WsClient pc;
  if (!pc.Open(12001, "/pc")) return 1;
  const bool streaming = resolution != "none";
  std::atomic<long> frames{0};
  std::atomic<long> frames_at_reply{0};
  std::counting_semaphore<1024> replies{0};
  std::thread reader([&] {
    std::string message;
    while (pc.Receive(message)) {
      if (message.find("\"PiboFrameBase64\"") != std::string::npos) ++frames;
      if (message == "{\"typeName\":\"test\"}") {
        frames_at_reply = frames.load();
        replies.release();
      }
    }
  });
  reader.detach();
  if (streaming) {
    pc.SendText(R"({"method":"PiboOpenCamera","param":""})");
    pc.SendText(R"({"method":"PiboSetResolution","param":")" + resolution + "\"}");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  // Each command's reply time, and apart those whose reply came after a frame that arrived in
  // between (the reply waited in line behind it on the connection) and those without one.
  std::vector<double> latencies, behind_frame, clear;
  frames = 0;
  const auto begin = Clock::now();
  for (int i = 0; i < count; ++i) {
    const long frames_before = frames.load();
    const auto sent = Clock::now();
    pc.SendText(R"({"method":"PiboExtendUrl","param":"http://127.0.0.1/pad)" + std::to_string(i % 2) + R"(.html"})");
    pc.SendText("ping");  // its reply leaves once the command before it has run
    if (!replies.try_acquire_for(std::chrono::seconds(30))) return 1;
    const double ms = Us(Clock::now() - sent) / 1000.0;
    latencies.push_back(ms);
    (frames_at_reply.load() > frames_before ? behind_frame : clear).push_back(ms);
    // Spread over the frame intervals, so that commands meet frames at every phase.
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + (i * 7919) % 40000));
  }
  const double elapsed = Us(Clock::now() - begin) / 1e6;
  if (streaming) pc.SendText(R"({"method":"PiboCloseCamera","param":""})");
  const long over = std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 50.0; });
  std::printf("stream=%s frames_per_s=%.1f commands=%d p50_ms=%.2f p95_ms=%.2f max_ms=%.2f over_50ms=%ld "
              "after_frame=%zu after_frame_p50_ms=%.2f no_frame_p95_ms=%.2f\n",
              resolution.c_str(), static_cast<double>(frames) / elapsed, count, Percentile(latencies, 0.5),
              Percentile(latencies, 0.95), Percentile(latencies, 1.0), over, behind_frame.size(),
              Percentile(behind_frame, 0.5), Percentile(clear, 0.95));
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "start" && argc > 4 && std::string(argv[3]) == "--") return Start(std::atoi(argv[2]), argv + 4);
  if (mode == "rtt" && argc > 4) {
    return RoundTrips(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 && std::string(argv[5]) == "shared");
  }
  if (mode == "handshakes" && argc > 3) return Handshakes(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "stream" && argc > 3) return Stream(argv[2], std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 0);
  if (mode == "extend" && argc > 3) return ExtendWhileStreaming(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: see the head of bench/ws_bench.cpp\n");
  return 2;
}
