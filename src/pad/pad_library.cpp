#include "pad/pad_library.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "platform/dynlib.h"
#include "platform/ui.h"

namespace vantrel::pad {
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

std::atomic<bool> g_pad_started{false};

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

enum class LoadOutcome { Loaded, NotFound, MissingRequired };

struct LoadResult {
  LoadOutcome outcome;
  TakenFunction taken;  // the slot asked for, taken in the same hold of the lock when loaded
};

LoadResult LoadUnderLock(std::optional<Slot> take = std::nullopt) {
  std::lock_guard guard(g_lock);
  g_module = platform::LoadLibraryAt(BesideExecutable(platform::LibraryFileName("PiboSignF")));
  if (!g_module) return {LoadOutcome::NotFound, TakenFunction(nullptr)};  // the slots keep what they held
  bool complete = true;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    g_slots[slot] = platform::FindExport(g_module, kExports[slot].name);
    if (!g_slots[slot] && kExports[slot].required) complete = false;
  }
  if (!complete) return {LoadOutcome::MissingRequired, TakenFunction(nullptr)};
  return {LoadOutcome::Loaded, TakenFunction(take ? g_slots[*take] : nullptr)};
}

int ReportLoad(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::Loaded:
      return 0;
    case LoadOutcome::NotFound:
      platform::ShowMessageBox("没有找到PiboSignF.dll文件", "");
      return -1;
    case LoadOutcome::MissingRequired:
      platform::ShowMessageBox("定位PiboSignF.dll中的所需函数失败!", "");
      return -1;
  }
  return -1;
}

// Runs `call` with the slot's function under the lazy-call rule; nullopt when the call was skipped.
template <typename Fn, typename Call>
std::optional<std::int32_t> LazyCall(Slot slot, Call&& call) {
  if (TakenFunction fn = Take(slot)) return call(fn.As<Fn>());
  if (LoadPadLibrary() != 0) return std::nullopt;
  TakenFunction fn = Take(slot);
  if (!fn) return std::nullopt;  // an optional function this library lacks
  return call(fn.As<Fn>());
}

template <typename Fn, typename Call>
int LazyResult(Slot slot, Call&& call) {
  return LazyCall<Fn>(slot, std::forward<Call>(call)).value_or(-1);
}

}  // namespace

int LoadPadLibrary() { return ReportLoad(LoadUnderLock().outcome); }

bool LoadAndOpenDevice() {
  // PiboOpenDevice is taken in the same hold of the lock as the load: a clean-up that empties the
  // slots right after the load must not turn a good pad into a failed one.
  const LoadResult loaded = LoadUnderLock(kOpenDevice);
  if (ReportLoad(loaded.outcome) != 0) return false;
  return loaded.taken && loaded.taken.As<NoArgs>()() == 0;
}

int RegisterBtnPosInfo(const std::string& text) {
  return LazyResult<TextArg>(kRegisterBtnPosInfo, [&](TextArg fn) { return fn(text.c_str()); });
}

int RegisterBtnCallBack(EventCallback callback) {
  return LazyResult<CallbackArg>(kRegisterBtnCallBack, [&](CallbackArg fn) { return fn(callback); });
}

int StartSign(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
              const std::string& sign_image_path) {
  const std::string image = platform::PathForLibrary(sign_image_path);
  return LazyResult<StartSignFn>(kStartSign, [&](StartSignFn fn) { return fn(s2, s1, s3, s4, s5, image.c_str()); });
}

int ClosePadWindow() {
  return LazyResult<NoArgs>(kCloseWindow, [](NoArgs fn) { return fn(); });
}

int StartFinger(std::int32_t number, const std::string& finger_image_path, const std::string& sign_f_image_path) {
  const std::string finger = platform::PathForLibrary(finger_image_path);
  const std::string sign_f = platform::PathForLibrary(sign_f_image_path);
  return LazyResult<StartFingerFn>(kStartFinger,
                                   [&](StartFingerFn fn) { return fn(number, finger.c_str(), sign_f.c_str()); });
}

int MouseEnable(std::int32_t enable) {
  return LazyResult<IntArg>(kMouseEnable, [&](IntArg fn) { return fn(enable); });
}

int SetTitle(const std::string& title, std::int32_t t1, std::int32_t t2, std::int32_t t3, std::int32_t t4,
             bool flag) {
  return LazyResult<SetTitleFn>(
      kSetTitle, [&](SetTitleFn fn) { return fn(title.c_str(), t1, t2, t3, t4, flag ? 1 : 0); });
}

int SetFingerConfirm(bool confirm) {
  return LazyResult<IntArg>(kSetFingerConfirm, [&](IntArg fn) { return fn(confirm ? 1 : 0); });
}

int StartFingerOnlyCall(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
                        const std::string& finger_image_path, const std::string& sign_f_image_path) {
  const std::string finger = platform::PathForLibrary(finger_image_path);
  const std::string sign_f = platform::PathForLibrary(sign_f_image_path);
  return LazyResult<StartFingerOnlyFn>(kStartFingerOnly, [&](StartFingerOnlyFn fn) {
    return fn(s2, s1, s3, s4, s5, finger.c_str(), sign_f.c_str(), 1);
  });
}

bool CloseDeviceAndRelease() {
  const bool closed = LazyCall<NoArgs>(kCloseDevice, [](NoArgs fn) { return fn(); }).has_value();
  if (!closed) return false;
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
  return true;
}

void MarkPadStarted() { g_pad_started = true; }

bool TakePadStarted() { return g_pad_started.exchange(false); }

}  // namespace vantrel::pad
