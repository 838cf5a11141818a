#include "service_control.h"

#include <winsock2.h>
#include <windows.h>

#include <string>

namespace msi_actions {
namespace {

constexpr DWORD kAnswerWaitMs = 20000;
// A service whose window never appears within this time has ended at once.
constexpr DWORD kWindowWaitMs = 10000;

// MainWindow: one window of its class exists while the service runs.
HWND ServiceWindow() { return FindWindowW(vantrel::service_control::kServiceWindowClass, nullptr); }

bool ServiceThere() { return ServiceWindow() != nullptr; }

// The shared control code's lines, in the installer's log.
void ToInstallerLog(void* context, std::string_view line) {
  (*static_cast<const LogLine*>(context))(std::wstring(line.begin(), line.end()));
}

// Polls a window's state, which is all there is to wait on when the process cannot be opened.
bool WaitUntil(bool (*done)(), DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 100) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

class Winsock {
 public:
  Winsock() {
    WSADATA data;
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (ok_) WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;

 private:
  bool ok_ = false;
};

class Socket {
 public:
  Socket() : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }
  bool valid() const { return s_ != INVALID_SOCKET; }

 private:
  SOCKET s_;
};

sockaddr_in PortAddress(ULONG host) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServicePort);
  address.sin_addr.s_addr = htonl(host);
  return address;
}

// Whether the port answers a request for the service's client script with 200, each wait bounded
// by two seconds.
bool ServiceAnswers() {
  Winsock winsock;
  Socket s;
  if (!s.valid()) return false;
  DWORD timeout_ms = 2000;
  setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  sockaddr_in address = PortAddress(INADDR_LOOPBACK);
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  const std::string request = "GET /vantrel.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(kServicePort) +
                              "\r\nConnection: close\r\n\r\n";
  if (send(s.get(), request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
    return false;
  }
  const std::string expected = "HTTP/1.1 200";
  std::string head;
  char buffer[64];
  while (head.size() < expected.size()) {
    int got = recv(s.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    head.append(buffer, static_cast<size_t>(got));
  }
  return head.compare(0, expected.size(), expected) == 0;
}

}  // namespace

void EndRunningGuardian(const LogLine& log) {
  vantrel::service_control::EndRunningGuardian(&ToInstallerLog, const_cast<LogLine*>(&log));
}

bool EndRunningService(const LogLine& log) {
  return vantrel::service_control::EndRunningService(&ToInstallerLog, const_cast<LogLine*>(&log));
}

bool PortTaken() { return vantrel::service_control::ServicePortTaken(); }

std::wstring LaunchService(const std::wstring& exe_path) {
  std::wstring folder = exe_path.substr(0, exe_path.find_last_of(L'\\') + 1);
  std::wstring command_line = L"\"" + exe_path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Out of the installer's job, where there is one, so that the service outlives the install.
  for (DWORD flags : {DWORD{CREATE_BREAKAWAY_FROM_JOB}, DWORD{0}}) {
    if (CreateProcessW(exe_path.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                       folder.c_str(), &startup, &info)) {
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      return L"";
    }
  }
  return L"the service cannot be started (Windows error " + std::to_wstring(GetLastError()) + L")";
}

std::wstring WaitForStart(const std::wstring& folder) {
  if (WaitUntil(ServiceThere, kWindowWaitMs)) return L"";
  return L"the service ended at once (see its log in " + folder + L"log)";
}

std::wstring WaitForAnswer(const std::wstring& folder) {
  // The waits are measured on the clock: a check that hangs on the port takes its time too.
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    Sleep(100);
    const bool running = ServiceWindow() != nullptr;
    if (running && ServiceAnswers()) return L"";
    const ULONGLONG waited = GetTickCount64() - start;
    if (!running && waited > kWindowWaitMs) {
      return L"the service ended at once (see its log in " + folder + L"log)";
    }
    if (waited >= kAnswerWaitMs) {
      return L"the service does not answer on port " + std::to_wstring(kServicePort) +
             L" within twenty seconds (see its log in " + folder + L"log)";
    }
  }
}

}  // namespace msi_actions
