#include <windows.h>

#include "platform/codepage.h"
#include "platform/win_text.h"

namespace vantrel::platform {

std::wstring Widen(std::string_view text, unsigned code_page) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text, unsigned code_page) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WidePath(std::string_view utf8_path) { return Widen(utf8_path, CP_UTF8); }

namespace {

// ASCII is the same in UTF-8 and in every ANSI code page: most messages need no conversion.
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Narrow(Widen(utf8, CP_UTF8), CP_ACP);
}

std::string AnsiToUtf8(std::string_view ansi) {
  const auto nul = ansi.find('\0');
  if (nul != std::string_view::npos) ansi = ansi.substr(0, nul);
  if (IsAscii(ansi)) return std::string(ansi);
  return Narrow(Widen(ansi, CP_ACP), CP_UTF8);
}

std::optional<std::string> AnsiToUtf8Exactly(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  // MB_ERR_INVALID_CHARS: a byte sequence that is no character of the code page fails the call
  // instead of becoming a replacement character. The length is given, so NULs are converted too.
  const int size = static_cast<int>(ansi.size());
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), size, wide.data(), n) != n) return std::nullopt;
  return Narrow(wide, CP_UTF8);
}

// The fixed texts are code page 936 bytes whatever the system's code page, as the log's readers
// expect.
std::string FixedText(std::string_view utf8) { return Narrow(Widen(utf8, CP_UTF8), 936); }

}  // namespace vantrel::platform
