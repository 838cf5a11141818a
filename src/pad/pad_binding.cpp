#include "pad/pad_binding.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dynlib.h"

namespace vantrel::pad::binding {
namespace {

// The twelve exports in lookup order; the three optional ones may be missing.
enum Slot {
  kOpenDevice,
  kRegisterBtnPosInfo,
  kRegisterBtnCallBack,
  kUnregisterBtnCallBack,
  kStartSign,
  kCloseWindow,
  kStartFinger,
  kMouseEnable,
  kCloseDevice,
  kStartFingerOnly,
  kSetTitle,
  kSetFingerConfirm,
  kSlotCount
};

struct Export {
  const char* name;
  bool required;
};
constexpr std::array<Export, kSlotCount> kExports{{
    {"PiboOpenDevice", true},
    {"PiboRegisterBtnPosInfo", true},
    {"PiboRegisterBtnCallBack", true},
    {"PiboUnregisterBtnCallBack", true},
    {"PiboStartSign", true},
    {"PiboCloseWindow", false},
    {"PiboStartFinger", false},
    {"PiboMouseEnable", false},
    {"PiboCloseDevice", true},
    {"PiboStartFingerOnly", true},
    {"PiboSetTitle", true},
    {"PiboSetFingerConfirm", true},
}};

// Flags are passed as 32-bit ints (a Windows BOOL), which a library that takes a C bool reads
// the same way.
using NoArgs = std::int32_t(VANTREL_STDCALL*)();
using TextArg = std::int32_t(VANTREL_STDCALL*)(const char*);
using CallbackArg = std::int32_t(VANTREL_STDCALL*)(EventCallback);
using IntArg = std::int32_t(VANTREL_STDCALL*)(std::int32_t);
using StartSignFn = std::int32_t(VANTREL_STDCALL*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                   std::int32_t, const char*);
using StartFingerFn = std::int32_t(VANTREL_STDCALL*)(std::int32_t, const char*, const char*);
using StartFingerOnlyFn = std::int32_t(VANTREL_STDCALL*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                         std::int32_t, const char*, const char*, std::int32_t);
using SetTitleFn = std::int32_t(VANTREL_STDCALL*)(const char*, std::int32_t, std::int32_t, std::int32_t,
                                                  std::int32_t, std::int32_t);

// Guards the handle, the slots and the count of running calls. It is held to load, to take a
// function from a slot and to release, never across a call into the library: a library call may
// wait for the main thread (a library that sends a message to a window it made there), and the
// main thread may be waiting here to load. Message boxes are shown outside the lock.
std::mutex g_lock;
platform::LibraryHandle g_module = nullptr;
std::array<void*, kSlotCount> g_slots{};
// Calls into the library that are running, and the references whose release waits until none
// runs: the library is never unloaded under a running call.
int g_calls_running = 0;
std::vector<platform::LibraryHandle> g_releases_due;

std::string g_library_path;

void EndCall() {
  std::vector<platform::LibraryHandle> due;
  {
    std::lock_guard guard(g_lock);
    if (--g_calls_running == 0) due.swap(g_releases_due);
  }
  for (platform::LibraryHandle library : due) platform::ReleaseLibrary(library);
}

// A function taken from a slot for one call; counted as running until it goes.
class TakenFunction {
 public:
  // Only with g_lock held.
  explicit TakenFunction(void* fn) : fn_(fn) {
    if (fn_) ++g_calls_running;
  }
  TakenFunction(TakenFunction&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
  TakenFunction& operator=(TakenFunction&&) = delete;
  ~TakenFunction() {
    if (fn_) EndCall();
  }

  explicit operator bool() const { return fn_ != nullptr; }
  template <typename Fn>
  Fn As() const {
    return reinterpret_cast<Fn>(fn_);
  }

 private:
  void* fn_;
};

TakenFunction Take(Slot slot) {
  std::lock_guard guard(g_lock);
  return TakenFunction(g_slots[slot]);
}

struct LoadResult {
  LoadOutcome outcome;
  TakenFunction taken;  // the slot asked for, taken in the same hold of the lock when loaded
};

LoadResult LoadUnderLock(std::optional<Slot> take = std::nullopt) {
  std::lock_guard guard(g_lock);
  g_module = platform::LoadLibraryAt(g_library_path);
  if (!g_module) return {LoadOutcome::NotFound, TakenFunction(nullptr)};  // the slots keep what they held
  bool complete = true;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    g_slots[slot] = platform::FindExport(g_module, kExports[slot].name);
    if (!g_slots[slot] && kExports[slot].required) complete = false;
  }
  if (!complete) return {LoadOutcome::MissingRequired, TakenFunction(nullptr)};
  return {LoadOutcome::Loaded, TakenFunction(take ? g_slots[*take] : nullptr)};
}

// Runs `call` with the slot's function under the lazy-call rule.
template <typename Fn, typename Call>
Outcome LazyCall(Slot slot, Call&& call) {
  if (TakenFunction fn = Take(slot)) return {std::nullopt, call(fn.As<Fn>())};
  const LoadOutcome load = LoadUnderLock().outcome;
  if (load != LoadOutcome::Loaded) return {load, std::nullopt};
  TakenFunction fn = Take(slot);
  if (!fn) return {load, std::nullopt};  // an optional function this library lacks
  return {load, call(fn.As<Fn>())};
}

}  // namespace

void SetLibraryPath(std::string path) { g_library_path = std::move(path); }

LoadOutcome Load() { return LoadUnderLock().outcome; }

Outcome LoadAndOpenDevice() {
  // PiboOpenDevice is taken in the same hold of the lock as the load: a clean-up that empties the
  // slots right after the load must not turn a good pad into a failed one.
  const LoadResult loaded = LoadUnderLock(kOpenDevice);
  if (loaded.outcome != LoadOutcome::Loaded || !loaded.taken) return {loaded.outcome, std::nullopt};
  return {loaded.outcome, loaded.taken.As<NoArgs>()()};
}

Outcome RegisterBtnPosInfo(const std::string& text) {
  return LazyCall<TextArg>(kRegisterBtnPosInfo, [&](TextArg fn) { return fn(text.c_str()); });
}

Outcome RegisterBtnCallBack(EventCallback callback) {
  return LazyCall<CallbackArg>(kRegisterBtnCallBack, [&](CallbackArg fn) { return fn(callback); });
}

Outcome StartSign(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
                  const std::string& sign_image_path) {
  return LazyCall<StartSignFn>(
      kStartSign, [&](StartSignFn fn) { return fn(s2, s1, s3, s4, s5, sign_image_path.c_str()); });
}

Outcome CloseWindow() {
  return LazyCall<NoArgs>(kCloseWindow, [](NoArgs fn) { return fn(); });
}

Outcome StartFinger(std::int32_t number, const std::string& finger_image_path, const std::string& sign_f_image_path) {
  return LazyCall<StartFingerFn>(kStartFinger, [&](StartFingerFn fn) {
    return fn(number, finger_image_path.c_str(), sign_f_image_path.c_str());
  });
}

Outcome MouseEnable(std::int32_t enable) {
  return LazyCall<IntArg>(kMouseEnable, [&](IntArg fn) { return fn(enable); });
}

Outcome SetTitle(const std::string& title, std::int32_t t1, std::int32_t t2, std::int32_t t3, std::int32_t t4,
                 bool flag) {
  return LazyCall<SetTitleFn>(
      kSetTitle, [&](SetTitleFn fn) { return fn(title.c_str(), t1, t2, t3, t4, flag ? 1 : 0); });
}

Outcome SetFingerConfirm(bool confirm) {
  return LazyCall<IntArg>(kSetFingerConfirm, [&](IntArg fn) { return fn(confirm ? 1 : 0); });
}

Outcome StartFingerOnly(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
                        const std::string& finger_image_path, const std::string& sign_f_image_path) {
  return LazyCall<StartFingerOnlyFn>(kStartFingerOnly, [&](StartFingerOnlyFn fn) {
    return fn(s2, s1, s3, s4, s5, finger_image_path.c_str(), sign_f_image_path.c_str(), 1);
  });
}

Outcome CloseDeviceAndRelease() {
  const Outcome closed = LazyCall<NoArgs>(kCloseDevice, [](NoArgs fn) { return fn(); });
  if (!closed.result) return closed;
  platform::LibraryHandle release_now = nullptr;
  {
    std::lock_guard guard(g_lock);
    g_slots.fill(nullptr);
    if (g_calls_running > 0) {
      g_releases_due.push_back(g_module);  // the last running call releases it
    } else {
      release_now = g_module;
    }
    g_module = nullptr;
  }
  platform::ReleaseLibrary(release_now);
  return closed;
}

}  // namespace vantrel::pad::binding
