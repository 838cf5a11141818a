/*
 * Places the photo beside the executable and turns UTF-8 into the ANSI code page by way of UTF-16,
 * as Windows has no direct conversion between the two. Each conversion calls the API twice, first
 * for the size and then for the data.
 */
#include <windows.h>

#include "host.h"

namespace termb_virtual {
namespace {

std::wstring Widen(std::string_view utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

std::string PhotoPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  const auto cut = folder.find_last_of('\\');
  if (cut != std::string::npos) folder.resize(cut);
  return folder + "\\zp.jpg";
}

std::string Utf8ToAnsi(std::string_view utf8) {
  // The conversion calls fail on a length of zero, so empty text is answered before them.
  if (utf8.empty()) return {};
  const std::wstring wide = Widen(utf8);
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void KeepForTheProcess(const void*) {}

}  // namespace termb_virtual
