#include "platform/policy_settings.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/system_error.h"
#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Vantrel";

// A value's text, on one line: a line break in it must not open a section of its own.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// The value as the text Vantrel.ini would hold: strings as they are, a list of strings (what a
// template's list box writes) joined by commas, numbers in decimal. Nothing for other types.
std::optional<std::string> ValueText(DWORD type, const std::wstring& data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return OneLine(Narrow(std::wstring_view(data.c_str()), CP_UTF8));
    case REG_MULTI_SZ: {
      std::string joined;
      for (std::size_t at = 0; at < data.size() && data[at] != L'\0';) {
        const std::size_t end = data.find(L'\0', at);
        const std::wstring_view item(data.data() + at, (end == std::wstring::npos ? data.size() : end) - at);
        if (!joined.empty()) joined += ", ";
        joined += Narrow(item, CP_UTF8);
        at = end == std::wstring::npos ? data.size() : end + 1;
      }
      return OneLine(joined);
    }
    case REG_DWORD:
      if (data.size() * sizeof(wchar_t) >= sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return std::to_string(number);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Owns an open registry key.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  LONG Open(HKEY parent, const wchar_t* path) {
    // The 64-bit view: what Group Policy writes, also for the 32-bit build under WOW64.
    return RegOpenKeyExW(parent, path, 0, KEY_READ | KEY_WOW64_64KEY, &key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// "[Section]" and the values of one subkey; nothing for a subkey without values (what a policy
// set back to "Not configured" leaves), so that it does not hide the section of Vantrel.ini.
LONG ReadSection(HKEY policy, const std::wstring& section, std::string& text) {
  Key key;
  if (const LONG opened = key.Open(policy, section.c_str()); opened != ERROR_SUCCESS) return opened;
  std::string lines;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD name_length = 256, type = 0, bytes = 0;
    LONG got = RegEnumValueW(key.get(), index, name, &name_length, nullptr, &type, nullptr, &bytes);
    if (got == ERROR_NO_MORE_ITEMS) {
      if (!lines.empty()) text += "[" + OneLine(Narrow(section, CP_UTF8)) + "]\n" + lines;
      return ERROR_SUCCESS;
    }
    if (got != ERROR_SUCCESS) return got;
    std::wstring data((bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t) + 1, L'\0');
    DWORD size = bytes;
    name_length = 256;
    got = RegEnumValueW(key.get(), index, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (got != ERROR_SUCCESS) return got;
    if (name_length == 0) continue;  // the key's default value names no setting
    if (const auto value = ValueText(type, data)) lines += OneLine(Narrow(name, CP_UTF8)) + "=" + *value + "\n";
  }
}

PolicySettings ReadPolicyKey(HKEY root, const char* root_name) {
  PolicySettings source;
  source.name = std::string(root_name) + "\\Software\\Policies\\Vantrel";
  Key policy;
  const LONG opened = policy.Open(root, kPolicyKey);
  if (opened == ERROR_FILE_NOT_FOUND) return source;
  LONG failed = opened;
  if (opened == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD length = 256;
      const LONG got = RegEnumKeyExW(policy.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (got == ERROR_NO_MORE_ITEMS) break;
      failed = got == ERROR_SUCCESS ? ReadSection(policy.get(), name, source.text) : got;
      if (failed != ERROR_SUCCESS) break;
    }
  }
  if (failed != ERROR_SUCCESS) {
    source.state = PolicySettings::State::Unreadable;
    source.problem = SystemErrorText(static_cast<int>(failed));
    source.text.clear();
    return source;
  }
  source.state = PolicySettings::State::Read;
  return source;
}

}  // namespace

std::vector<PolicySettings> ReadPolicySettings() {
  return {ReadPolicyKey(HKEY_LOCAL_MACHINE, "HKLM"), ReadPolicyKey(HKEY_CURRENT_USER, "HKCU")};
}

}  // namespace vantrel::platform
