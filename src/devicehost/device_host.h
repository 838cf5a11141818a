#pragma once
// The service's side of one device host: the helper process that loads one maker's library and
// makes its calls, so that a library that hangs or crashes costs one command, never the service.
//
// The host starts at the first call. Every call has a deadline (call_deadlines.h); a call past it,
// or a host that dies (crash, kill, exit), ends that host and the call fails: one log line names the
// library, the call and the cause, and the next call starts a fresh host after the restart pause.
// Calls are made one at a time; events the library sends back are delivered in order on a thread of
// their own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devicehost/call_deadlines.h"
#include "devicehost/host_message.h"
#include "devicehost/restart_pause.h"

namespace vantrel::devicehost {

// Which library a host serves, as the host's command line and the log name it.
struct HostedLibrary {
  const char* role;       // "pad" or "card": what the host binds
  const char* base_name;  // "PiboSignF": the library's file beside the executable, and the log's name
};

class DeviceHost {
 public:
  using EventHandler = std::function<void(const Message& event)>;

  DeviceHost(HostedLibrary library, EventHandler on_event);
  ~DeviceHost();
  DeviceHost(const DeviceHost&) = delete;
  DeviceHost& operator=(const DeviceHost&) = delete;

  // Makes one call in the host; `call_name` (a literal) names it in the log. The reply, or nothing
  // when the call failed (already logged).
  std::optional<Message> Call(std::uint16_t call, const char* call_name, CallClass call_class,
                              std::vector<Field> arguments);

  // The running host's process id; 0 while none runs.
  unsigned long HostProcessId();

  struct Session;

 private:
  std::shared_ptr<Session> CurrentOrStarted(const char* call_name);
  std::shared_ptr<Session> Start(const char* call_name);
  void EndSession(const std::shared_ptr<Session>& session, const char* call_name, const std::string& cause);
  void ReadFrom(std::shared_ptr<Session> session);
  void QueueEvent(Message event);

  const HostedLibrary library_;
  const EventHandler on_event_;
  std::mutex call_lock_;   // one call at a time
  std::mutex state_lock_;  // the current session and the pause
  std::shared_ptr<Session> current_;
  RestartPause pause_;
  std::chrono::steady_clock::time_point next_start_{};
  bool pause_logged_ = false;
  // Events wait here for their own thread: a slow delivery (an image to a page that reads slowly)
  // never holds up a reply, so it never makes a healthy host miss its deadline.
  std::mutex events_lock_;
  std::condition_variable events_added_;
  std::deque<Message> events_;
  bool delivering_ = false;
};

}  // namespace vantrel::devicehost
