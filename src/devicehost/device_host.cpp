#include "devicehost/device_host.h"

#include <condition_variable>
#include <utility>

#include "common/log.h"
#include "common/log_text.h"
#include "common/paths.h"
#include "devicehost/host_program.h"
#include "devicehost/message_channel.h"
#include "platform/child_channel.h"
#include "platform/dynlib.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace vantrel::devicehost {

using Clock = std::chrono::steady_clock;

// One started host: the process, what its reading thread has seen, and when it started.
struct DeviceHost::Session {
  std::unique_ptr<platform::ChildProcess> child;
  std::string crash_marker;
  std::optional<std::string> deadline_setting;  // Vantrel.ini's, as it was when the host started
  Clock::time_point started;

  std::mutex lock;
  std::condition_variable changed;
  std::optional<Message> reply;
  bool closed = false;      // the reading thread saw the end of the channel (or bytes it cannot trust)
  bool malformed = false;
  bool in_call = false;     // a call waits for its reply: its caller ends the session
  bool ended = false;       // ended and logged, once
};

namespace {

constexpr const char* kLogTag = "device host";
// How long an ended host may take to be collected before the command gets its answer.
constexpr int kCollectMs = 700;

std::string CrashMarkerPath(const HostedLibrary& library) {
  return InDataDirectory(std::string("devicehost-") + library.base_name + ".crash");
}

// What the host's crash handler left: "libtermb.so+0x1d644: SIGSEGV (address 0x0) during CardRead".
std::string TakeCrashMarker(const std::string& path) {
  std::string text;
  if (platform::ReadWholeFile(path, text).outcome != platform::FileReadResult::Ok) return {};
  platform::RemoveFile(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return Printable(text);
}

}  // namespace

DeviceHost::DeviceHost(HostedLibrary library, EventHandler on_event)
    : library_(library), on_event_(std::move(on_event)) {}

DeviceHost::~DeviceHost() = default;

unsigned long DeviceHost::HostProcessId() {
  std::lock_guard guard(state_lock_);
  return current_ ? current_->child->Id() : 0;
}

std::shared_ptr<DeviceHost::Session> DeviceHost::Start(const char* call_name) {
  const Clock::time_point now = Clock::now();
  if (now < next_start_) {
    if (!pause_logged_) {
      pause_logged_ = true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_start_ - now).count();
      WriteReservedLog(kLogTag, std::string(library_.base_name) + ": " + call_name + " not made: its hosts keep ending, the next starts in " +
                            std::to_string((left + 999) / 1000) + " s");
    }
    return nullptr;
  }
  pause_logged_ = false;
  auto session = std::make_shared<Session>();
  session->crash_marker = CrashMarkerPath(library_);
  platform::RemoveFile(session->crash_marker);
  session->deadline_setting = ConfiguredDeadlineSetting();
  const std::string library_path = BesideExecutable(platform::LibraryFileName(library_.base_name));
  std::string error;
  const std::string program = HostProgramFor(library_path);
  if (!platform::PathExists(program)) {
    WriteReservedLog(kLogTag, std::string(library_.base_name) + ": " + call_name + " not made: the host " + Printable(program) +
                          " is missing");
    return nullptr;
  }
  session->child = platform::StartChildWithChannel(
      program, {"--library", library_.role, "--path", library_path, "--crash-marker", session->crash_marker},
      DataDirectory(), error);
  if (!session->child) {
    WriteReservedLog(kLogTag, std::string(library_.base_name) + ": " + call_name + " not made: the host " + Printable(program) +
                          " could not be started: " + error);
    return nullptr;
  }
  session->started = Clock::now();
  if (!platform::StartDetachedThread([this, session] { ReadFrom(session); })) {
    WriteReservedLog(kLogTag, std::string(library_.base_name) + ": " + call_name + " not made: no thread to read its host");
    return nullptr;  // the child is killed and collected with the session
  }
  return session;
}

std::shared_ptr<DeviceHost::Session> DeviceHost::CurrentOrStarted(const char* call_name) {
  std::lock_guard guard(state_lock_);
  if (current_) {
    std::lock_guard session_guard(current_->lock);
    if (!current_->closed) return current_;
  }
  // A host that ended while idle is ended by its reading thread; a fresh one takes its place.
  current_ = Start(call_name);
  return current_;
}

std::optional<Message> DeviceHost::Call(std::uint16_t call, const char* call_name, CallClass call_class,
                                        std::vector<Field> arguments) {
  std::lock_guard call_guard(call_lock_);
  // The host's start counts against the call's deadline: the command's answer is bounded either way.
  const Clock::time_point asked = Clock::now();
  const std::shared_ptr<Session> session = CurrentOrStarted(call_name);
  if (!session) return std::nullopt;
  const Clock::time_point deadline =
      asked + std::chrono::milliseconds(CallDeadlineMs(call_class, session->deadline_setting));
  {
    std::lock_guard guard(session->lock);
    session->reply.reset();
    session->in_call = true;
  }
  const bool sent = SendMessage(session->child->channel(), Message{MessageKind::Call, call, std::move(arguments)});
  std::unique_lock lock(session->lock);
  const bool answered = sent && session->changed.wait_until(lock, deadline, [&] { return session->reply || session->closed; });
  session->in_call = false;
  if (answered && session->reply) return std::exchange(session->reply, std::nullopt);
  const bool late = sent && !session->closed;
  const bool malformed = session->malformed;
  lock.unlock();
  const int deadline_ms = CallDeadlineMs(call_class, session->deadline_setting);
  EndSession(session, call_name,
             late        ? "passed its deadline of " + std::to_string(deadline_ms) + " ms"
             : malformed ? "the host sent a message that breaks the format"
                         : "");
  return std::nullopt;
}

void DeviceHost::EndSession(const std::shared_ptr<Session>& session, const char* call_name, const std::string& cause) {
  {
    std::lock_guard guard(session->lock);
    if (session->ended) return;
    session->ended = true;
  }
  session->child->Kill();
  const platform::ChildEnd end = session->child->WaitEnd(kCollectMs);
  const std::string crash = TakeCrashMarker(session->crash_marker);
  const Clock::duration served = Clock::now() - session->started;
  {
    std::lock_guard guard(state_lock_);
    if (current_ == session) current_.reset();
    next_start_ = Clock::now() + pause_.AfterEnd(served);
  }
  std::string line = std::string(library_.base_name) + ": " + call_name + " ";
  if (!cause.empty()) {
    line += cause;
  } else if (!crash.empty()) {
    line += "crashed: " + crash;
  } else {
    line += "failed: the host ended";
  }
  line += "; the host (process " + std::to_string(session->child->Id()) + ") ";
  line += end.ended ? "ended by " + end.cause : "was killed and has not ended yet";
  WriteReservedLog(kLogTag, line);
  platform::WriteSystemEvent(platform::SystemEvent::DeviceFailure, line);
}

void DeviceHost::QueueEvent(Message event) {
  if (!on_event_) return;
  std::lock_guard guard(events_lock_);
  events_.push_back(std::move(event));
  events_added_.notify_one();
  if (delivering_) return;
  // One delivering thread for the host's whole life, started at the first event.
  delivering_ = platform::StartDetachedThread([this] {
    for (;;) {
      std::unique_lock lock(events_lock_);
      events_added_.wait(lock, [&] { return !events_.empty(); });
      Message next = std::move(events_.front());
      events_.pop_front();
      lock.unlock();
      on_event_(next);
    }
  });
  if (!delivering_) {
    // No thread to be had: delivered here, late replies and all, rather than lost.
    std::deque<Message> now;
    now.swap(events_);
    for (const Message& waiting : now) on_event_(waiting);
  }
}

void DeviceHost::ReadFrom(std::shared_ptr<Session> session) {
  for (;;) {
    ReceiveResult received = ReceiveMessage(session->child->channel());
    if (received.outcome == Received::Message && received.message.kind == MessageKind::Event) {
      QueueEvent(std::move(received.message));
      continue;
    }
    std::unique_lock lock(session->lock);
    if (received.outcome == Received::Message && received.message.kind == MessageKind::Reply && session->in_call &&
        !session->reply) {
      session->reply = std::move(received.message);
      session->changed.notify_all();
      continue;
    }
    // The end of the channel, or bytes that break the format or come unasked: the host is done for.
    session->closed = true;
    session->malformed = received.outcome != Received::Closed;
    const bool caller_ends_it = session->in_call;
    session->changed.notify_all();
    lock.unlock();
    if (!caller_ends_it) EndSession(session, "(between calls)", session->malformed ? "the host sent a message unasked or malformed" : "");
    return;
  }
}

}  // namespace vantrel::devicehost
