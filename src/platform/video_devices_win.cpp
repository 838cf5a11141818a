#include "platform/video_devices.h"

#include <string>

#include <windows.h>
#include <ocidl.h>
#include <strmif.h>

#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

// The system device enumerator, the interface asked of it, the category walked and the storage
// bound on each device.
constexpr GUID kSystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID kCreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID kVideoInputDeviceCategory = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr GUID kPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Releases a COM interface when the walk leaves its scope.
template <typename T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
  void** out() { return reinterpret_cast<void**>(&p); }
};

// The display name of one moniker, or nothing when its storage cannot be bound or its name read.
// The storage is only bound, never read: no property of it (friendly name or other) is used.
std::optional<std::string> DisplayName(IMoniker* moniker) {
  Held<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, kPropertyBag, bag.out()))) return std::nullopt;
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name))) return std::nullopt;
  std::string ansi = Narrow(name ? std::wstring_view(name) : std::wstring_view(), CP_ACP);
  CoTaskMemFree(name);
  return ansi;
}

void WalkCategory(const VideoDeviceVisitor& visit) {
  Held<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(kSystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, kCreateDevEnum, devices.out()))) return;
  Held<IEnumMoniker> monikers;
  // S_FALSE means an empty category: nothing to walk.
  if (devices.p->CreateClassEnumerator(kVideoInputDeviceCategory, &monikers.p, 0) != S_OK || !monikers.p) return;
  for (;;) {
    Held<IMoniker> moniker;
    if (monikers.p->Next(1, &moniker.p, nullptr) != S_OK) return;
    const std::optional<std::string> name = DisplayName(moniker.p);
    if (!visit(name ? std::optional<std::string_view>(*name) : std::nullopt)) return;
  }
}

}  // namespace

void WalkVideoInputDevices(const VideoDeviceVisitor& visit) {
  // COM lives on this thread for the walk only; the result of CoInitialize does not matter, the
  // matching CoUninitialize always runs.
  CoInitialize(nullptr);
  WalkCategory(visit);
  CoUninitialize();
}

}  // namespace vantrel::platform
