// The device host: loads one maker's library and makes its calls on the service's request, so that
// a library that hangs or crashes costs the service one command, never itself.
//
//   vantrel-devicehost --library pad|card --path LIBRARY --crash-marker FILE --channel CHANNEL
//
// The service starts it with the working folder of its own files and the child's end of a private
// channel. Calls are made one at a time on the main thread (a library that makes a window finds its
// thread the same every time); a reading thread takes the requests and ends the process the
// moment the service's end of the channel goes, even while a call hangs.
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "crash/crash.h"
#include "crash/crash_threads.h"
#include "devicehost/message_channel.h"
#include "idcard/card_host_calls.h"
#include "pad/pad_host_calls.h"
#include "platform/child_channel.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/work_signal.h"
#include "tools/devicehost/arguments.h"


namespace {

using vantrel::devicehost::Message;
using vantrel::devicehost::MessageKind;

struct Options {
  std::string library, path, crash_marker, channel;
};

bool ReadOptions(const std::vector<std::string>& arguments, Options& options) {
  for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) {
    const std::string& name = arguments[i];
    const std::string& value = arguments[i + 1];
    if (name == "--library") options.library = value;
    else if (name == "--path") options.path = value;
    else if (name == "--crash-marker") options.crash_marker = value;
    else if (name == "--channel") options.channel = value;
    else return false;
  }
  return (options.library == "pad" || options.library == "card") && !options.path.empty() && !options.channel.empty();
}

// The calls waiting for the main thread, which serves its windows while it waits (Windows).
class CallQueue {
 public:
  void Push(Message call) {
    {
      std::lock_guard guard(lock_);
      calls_.push_back(std::move(call));
    }
    signal_.Notify();
  }
  Message Pop() {
    for (;;) {
      {
        std::lock_guard guard(lock_);
        if (!calls_.empty()) {
          Message call = std::move(calls_.front());
          calls_.pop_front();
          return call;
        }
      }
      signal_.Wait();
    }
  }

 private:
  std::mutex lock_;
  std::deque<Message> calls_;
  vantrel::platform::WorkSignal signal_;
};

}  // namespace

int main(int argc, char** argv) {
  vantrel::crash::GiveThreadsCrashStacks();
  Options options;
  if (!ReadOptions(Utf8Arguments(argc, argv), options)) return 2;
  std::unique_ptr<vantrel::platform::Channel> channel = vantrel::platform::InheritedChannel(options.channel);
  if (!channel) return 2;
  // A fault in the library leaves its place and the call in progress in the marker the service reads.
  vantrel::crash::InstallCrashReport({.marker = options.crash_marker, .dump_prefix = ""});

  // Replies (main thread) and events (any thread the library calls back on) share the channel.
  std::mutex send_lock;
  auto send = [&](const Message& message) {
    std::lock_guard guard(send_lock);
    if (!vantrel::devicehost::SendMessage(*channel, message)) vantrel::platform::TerminateNow(0);
  };

  const bool pad = options.library == "pad";
  std::function<Message(const Message&)> serve;
  const char* (*call_name)(std::uint16_t) = nullptr;
  if (pad) {
    vantrel::pad::PrepareHostedPad(options.path, [&](std::int32_t code) { send(Message{MessageKind::Event, 0, {code}}); });
    serve = &vantrel::pad::ServePadCall;
    call_name = &vantrel::pad::PadCallName;
  } else {
    vantrel::idcard::PrepareHostedReader(options.path);
    serve = &vantrel::idcard::ServeCardCall;
    call_name = &vantrel::idcard::CardCallName;
  }

  CallQueue queue;
  const bool reading = vantrel::platform::StartDetachedThread([&] {
    for (;;) {
      vantrel::devicehost::ReceiveResult received = vantrel::devicehost::ReceiveMessage(*channel);
      // The service has gone (or speaks no sense): nothing here is worth finishing.
      if (received.outcome != vantrel::devicehost::Received::Message || received.message.kind != MessageKind::Call) {
        vantrel::platform::TerminateNow(0);
      }
      queue.Push(std::move(received.message));
    }
  });
  if (!reading) return 3;

  for (;;) {
    const Message call = queue.Pop();
    const vantrel::crash::CommandInProgress in_progress(call_name(call.call));
    send(serve(call));
  }
}
