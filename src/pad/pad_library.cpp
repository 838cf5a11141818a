#include "pad/pad_library.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>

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

// Loads and the release take the lock alone; calls through the slots share it, so the library
// is never released under a running call. Message boxes are shown outside the lock.
std::shared_mutex g_lock;
platform::LibraryHandle g_module = nullptr;
std::array<void*, kSlotCount> g_slots{};

std::atomic<bool> g_pad_started{false};

enum class LoadOutcome { Loaded, NotFound, MissingRequired };

LoadOutcome LoadUnderLock() {
  std::unique_lock write(g_lock);
  g_module = platform::LoadLibraryAt(BesideExecutable(platform::LibraryFileName("PiboSignF")));
  if (!g_module) return LoadOutcome::NotFound;  // the slots keep what they held
  bool complete = true;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    g_slots[slot] = platform::FindExport(g_module, kExports[slot].name);
    if (!g_slots[slot] && kExports[slot].required) complete = false;
  }
  return complete ? LoadOutcome::Loaded : LoadOutcome::MissingRequired;
}

// Runs `call` with the slot's function under the lazy-call rule; nullopt when the call was skipped.
template <typename Fn, typename Call>
std::optional<std::int32_t> LazyCall(Slot slot, Call&& call) {
  {
    std::shared_lock read(g_lock);
    if (void* fn = g_slots[slot]) return call(reinterpret_cast<Fn>(fn));
  }
  if (LoadPadLibrary() != 0) return std::nullopt;
  std::shared_lock read(g_lock);
  void* fn = g_slots[slot];
  if (!fn) return std::nullopt;  // an optional function this library lacks
  return call(reinterpret_cast<Fn>(fn));
}

template <typename Fn, typename Call>
int LazyResult(Slot slot, Call&& call) {
  return LazyCall<Fn>(slot, std::forward<Call>(call)).value_or(-1);
}

}  // namespace

int LoadPadLibrary() {
  switch (LoadUnderLock()) {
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

bool LoadAndOpenDevice() {
  if (LoadPadLibrary() != 0) return false;
  std::shared_lock read(g_lock);
  void* fn = g_slots[kOpenDevice];
  return fn && reinterpret_cast<NoArgs>(fn)() == 0;
}

int RegisterBtnPosInfo(const std::string& text) {
  return LazyResult<TextArg>(kRegisterBtnPosInfo, [&](TextArg fn) { return fn(text.c_str()); });
}

int RegisterBtnCallBack(EventCallback callback) {
  return LazyResult<CallbackArg>(kRegisterBtnCallBack, [&](CallbackArg fn) { return fn(callback); });
}

int StartSign(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
              const std::string& sign_image_path) {
  return LazyResult<StartSignFn>(
      kStartSign, [&](StartSignFn fn) { return fn(s2, s1, s3, s4, s5, sign_image_path.c_str()); });
}

int ClosePadWindow() {
  return LazyResult<NoArgs>(kCloseWindow, [](NoArgs fn) { return fn(); });
}

int StartFinger(std::int32_t number, const std::string& finger_image_path, const std::string& sign_f_image_path) {
  return LazyResult<StartFingerFn>(kStartFinger, [&](StartFingerFn fn) {
    return fn(number, finger_image_path.c_str(), sign_f_image_path.c_str());
  });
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
  return LazyResult<StartFingerOnlyFn>(kStartFingerOnly, [&](StartFingerOnlyFn fn) {
    return fn(s2, s1, s3, s4, s5, finger_image_path.c_str(), sign_f_image_path.c_str(), 1);
  });
}

bool CloseDeviceAndRelease() {
  const bool closed = LazyCall<NoArgs>(kCloseDevice, [](NoArgs fn) { return fn(); }).has_value();
  if (!closed) return false;
  std::unique_lock write(g_lock);
  platform::ReleaseLibrary(g_module);
  g_module = nullptr;
  g_slots.fill(nullptr);
  return true;
}

void MarkPadStarted() { g_pad_started = true; }

bool TakePadStarted() { return g_pad_started.exchange(false); }

}  // namespace vantrel::pad
