/*
 * Simulates the pad with one process-wide Device. The exported calls store a callback and at most
 * one waiting capture, and the control port changes the same state through text commands. A device
 * thread sleeps on wake_ until an event is queued or a capture falls due, then writes the pictures
 * and calls the callback. One mutex guards the shared state, and it is released before files are
 * written or the callback runs.
 */
#include "virtual_pad.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common/control_port.h"
#include "host.h"
#include "png_image.h"

namespace pad_virtual {
namespace {

using Clock = std::chrono::steady_clock;

// The first three values index overrides_; Count is its size and also marks an unrecognised name
// in Control.
enum class Image { Sign, Finger, SignF, Count };

// A start waiting for the signer: completes at `due`, or when the control port says so.
struct PendingStart {
  bool fingerprint = false;
  std::string first_path;   // sign.png, or finger.png
  std::string second_path;  // signF.png for a fingerprint
  // Empty means no deadline: the capture waits until the control port sets one.
  std::optional<Clock::time_point> due;
  int code = 0;  // the event reported on completion
};

// What the next completion writes instead of a generated picture: given bytes, or no file.
struct ImageOverride {
  bool set = false;
  bool none = false;
  std::string bytes;
};

// Unset and empty variables both give the fallback; text that doesn't start with a number gives 0.
int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

class Device {
 public:
  Device() {
    fail_open_ = EnvInt("VANTREL_VIRTUAL_PAD_FAIL_OPEN", 0) != 0;
    delay_ms_ = EnvInt("VANTREL_VIRTUAL_PAD_DELAY_MS", 1500);
    // Must come before the threads start, since they run this library's code.
    PinThisLibrary();
    // Both threads live as long as the process; the library is pinned in memory.
    std::thread([this] { RunDeviceThread(); }).detach();
    // Port 0, the default, means no control port. A command that arrives while the constructor
    // still runs waits in TheDevice(), whose static is initialised under a lock.
    if (const int port = EnvInt("VANTREL_VIRTUAL_PAD_PORT", 0); port > 0 && port < 65536) {
      std::thread([port] { virtual_common::ServeControlPort(port, RunControlCommand); }).detach();
    }
  }

  void Record(std::string_view line) {
    std::lock_guard guard(lock_);
    calls_.emplace_back(line);
  }

  int Open() {
    std::lock_guard guard(lock_);
    return fail_open_ ? -1 : 0;
  }

  // Drops the waiting capture without files or an event. A completion the device thread has
  // already taken still runs to its end.
  void CancelPending() {
    std::lock_guard guard(lock_);
    pending_.reset();
  }

  void SetCallback(EventCallback callback) {
    std::lock_guard guard(lock_);
    callback_ = callback;
  }

  // A new start replaces the waiting one, which then never reports. With a negative delay `due`
  // stays empty; a delay of 0 makes the capture due at once.
  void Start(PendingStart start) {
    std::lock_guard guard(lock_);
    if (delay_ms_ >= 0) start.due = Clock::now() + std::chrono::milliseconds(delay_ms_);
    pending_ = std::move(start);
    // The device thread may be asleep with no deadline, so it has to be woken to see the new one.
    wake_.notify_all();
  }

  std::string Control(std::string_view line);

 private:
  void RunDeviceThread();
  void Complete(const PendingStart& start);
  void Fire(int code);
  std::string TakeImage(Image which, unsigned seed, bool& write);

  // Not recursive: Complete and Fire take it themselves, so they must be called with it released,
  // while TakeImage expects it held.
  std::mutex lock_;
  std::condition_variable wake_;
  EventCallback callback_ = nullptr;
  std::optional<PendingStart> pending_;
  std::deque<int> events_;  // codes the control port asked for, fired in order
  std::vector<std::string> calls_;
  ImageOverride overrides_[static_cast<int>(Image::Count)];
  bool fail_open_ = false;
  int delay_ms_ = 1500;
  unsigned pictures_ = 0;
};

// The first call from any thread builds the device, which reads the environment and starts the
// threads.
Device& TheDevice() {
  static Device* device = new Device;  // never destroyed: its threads run until the process ends
  return *device;
}

void Device::RunDeviceThread() {
  std::unique_lock guard(lock_);
  for (;;) {
    // Queued events go before a due capture, one per pass, and the state is checked afresh after
    // each since the lock was released meanwhile.
    if (!events_.empty()) {
      const int code = events_.front();
      events_.pop_front();
      guard.unlock();
      Fire(code);
      guard.lock();
      continue;
    }
    if (pending_ && pending_->due && Clock::now() >= *pending_->due) {
      // Copied and cleared before unlocking, so a start that arrives while the files are written
      // is kept as the next capture.
      const PendingStart start = *pending_;
      pending_.reset();
      guard.unlock();
      Complete(start);
      guard.lock();
      continue;
    }
    if (pending_ && pending_->due) {
      wake_.wait_until(guard, *pending_->due);
    } else {
      wake_.wait(guard);
    }
  }
}

// An override serves one picture only: using it clears `set`, and the next picture is generated
// again. `write` comes back false for "none", so no file is touched.
std::string Device::TakeImage(Image which, unsigned seed, bool& write) {
  ImageOverride& override = overrides_[static_cast<int>(which)];
  write = true;
  if (override.set) {
    override.set = false;
    write = !override.none;
    return override.bytes;
  }
  switch (which) {
    case Image::Sign:
      return EncodePng(SignaturePicture(seed));
    case Image::Finger:
      return EncodePng(FingerprintPicture(seed));
    default:
      return EncodePng(SignatureWithFingerprintPicture(seed));
  }
}

void Device::Complete(const PendingStart& start) {
  struct File {
    std::string path, bytes;
    bool write = true;
  };
  std::vector<File> files;
  {
    std::lock_guard guard(lock_);
    // One number per completion, shared by both fingerprint files, so the ridges in the two
    // pictures match.
    const unsigned seed = ++pictures_;
    const auto add = [&](const std::string& path, Image which) {
      File file{path, {}, true};
      file.bytes = TakeImage(which, seed, file.write);
      files.push_back(std::move(file));
    };
    if (start.fingerprint) {
      add(start.first_path, Image::Finger);
      add(start.second_path, Image::SignF);
    } else {
      add(start.first_path, Image::Sign);
    }
  }
  // The images are whole on disk before the event is reported.
  for (const File& file : files) {
    if (file.write) WriteFileBytes(file.path, file.bytes);
  }
  Fire(start.code);
}

// The callback is copied under the lock and called outside it, so it may call back into the
// library, for instance to start the next capture. Without a callback the record reads "event 5
// (no callback)".
void Device::Fire(int code) {
  EventCallback callback;
  {
    std::lock_guard guard(lock_);
    callback = callback_;
    calls_.push_back("event " + std::to_string(code) + (callback ? "" : " (no callback)"));
  }
  if (callback) callback(code);
}

// Takes digit pairs in either case: "4f4B" gives the bytes 0x4F and 0x4B. An odd length or any
// other character gives nullopt, while empty input is valid and gives no bytes.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

const char kHelp[] =
    "commands: event CODE | sign | finger [5|6] | image sign|finger|signF HEX|none|auto |"
    " fail-open on|off | delay MS | calls | clear | help\n";

// Holds the lock for the whole command, so it must not call Fire or Complete; it changes state and
// leaves the work to the device thread.
std::string Device::Control(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string word;
  in >> word;
  std::lock_guard guard(lock_);
  if (word == "event") {
    int code = 0;
    if (!(in >> code)) return "error event needs a code\n";
    events_.push_back(code);
    wake_.notify_all();
    return "ok\n";
  }
  if (word == "sign" || word == "finger") {
    const bool fingerprint = word == "finger";
    // The command must match the kind that waits: "sign" during a fingerprint capture is an error
    // and leaves the capture waiting.
    if (!pending_ || pending_->fingerprint != fingerprint) return "error no " + word + " capture started\n";
    int code = 0;
    // "finger 6" changes the reported event to 6; "finger" alone keeps the code set at the start,
    // 5.
    if (fingerprint && in >> code) {
      if (code != 5 && code != 6) return "error a fingerprint completes with 5 or 6\n";
      pending_->code = code;
    }
    // Only makes the capture due, so "ok" can arrive before the files and the event do.
    pending_->due = Clock::now();
    wake_.notify_all();
    return "ok\n";
  }
  if (word == "image") {
    std::string which, value;
    in >> which >> value;
    const Image image = which == "sign" ? Image::Sign : which == "finger" ? Image::Finger : which == "signF" ? Image::SignF : Image::Count;
    if (image == Image::Count) return "error image sign|finger|signF\n";
    ImageOverride& override = overrides_[static_cast<int>(image)];
    if (value == "auto") {
      override = {};
    } else if (value == "none") {
      override = {true, true, {}};
    } else if (auto bytes = FromHex(value)) {
      override = {true, false, *bytes};
    } else {
      return "error image bytes are hex digits\n";
    }
    return "ok\n";
  }
  if (word == "fail-open") {
    std::string value;
    in >> value;
    fail_open_ = value == "on";
    return "ok\n";
  }
  if (word == "delay") {
    // Counts from the next start; a capture already waiting keeps its deadline.
    if (!(in >> delay_ms_)) return "error delay needs milliseconds\n";
    return "ok\n";
  }
  if (word == "calls") {
    std::string reply;
    for (const auto& call : calls_) reply += call + "\n";
    // The list has no fixed length, so a closing "end" line tells the reader where it stops.
    return reply + "end\n";
  }
  if (word == "clear") {
    calls_.clear();
    return "ok\n";
  }
  if (word == "help" || word.empty()) return kHelp;
  return "error unknown command; " + std::string(kHelp);
}

}  // namespace

void RecordCall(std::string_view line) { TheDevice().Record(line); }

int OpenDevice() { return TheDevice().Open(); }

void CloseDevice() { TheDevice().CancelPending(); }

void CloseWindow() { TheDevice().CancelPending(); }

void RegisterCallback(EventCallback callback) { TheDevice().SetCallback(callback); }

void StartSigning(const std::string& sign_path) {
  PendingStart start;
  start.first_path = sign_path;
  start.code = 1;
  TheDevice().Start(std::move(start));
}

void StartFingerprint(const std::string& finger_path, const std::string& sign_f_path) {
  PendingStart start;
  start.fingerprint = true;
  start.first_path = finger_path;
  start.second_path = sign_f_path;
  start.code = 5;
  TheDevice().Start(std::move(start));
}

std::string RunControlCommand(std::string_view line) { return TheDevice().Control(line); }

}  // namespace pad_virtual
