#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <vector>

#include "platform/codepage_posix.h"
#include "platform/utf8.h"

namespace vantrel::platform {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The iconv descriptors a thread has used, kept for the thread's life: opening one costs far more
// than a short message's conversion.
class ThreadConverters {
 public:
  ThreadConverters() = default;
  ThreadConverters(const ThreadConverters&) = delete;
  ThreadConverters& operator=(const ThreadConverters&) = delete;
  ~ThreadConverters() {
    for (const Entry& entry : entries_) iconv_close(entry.cd);
  }

  iconv_t Get(const char* from, const char* to) {
    for (const Entry& entry : entries_) {
      if (entry.from == from && entry.to == to) return entry.cd;
    }
    const iconv_t cd = iconv_open(to, from);
    if (cd != kNoConverter) entries_.push_back({from, to, cd});
    return cd;
  }

 private:
  struct Entry {
    std::string from, to;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

thread_local ThreadConverters t_converters;

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool AnsiIsUtf8() {
  static const bool utf8 = std::strcmp(AnsiCodeSet(), "UTF-8") == 0;
  return utf8;
}

// Text that is the same in both code sets passes unchanged: ASCII always, and well-formed UTF-8
// when the locale's code set is UTF-8 itself.
bool PassesUnchanged(std::string_view text) { return IsAscii(text) || (AnsiIsUtf8() && IsValidUtf8(text)); }

}  // namespace

namespace {

// Converts `text` with `cd`. An invalid or unconvertible sequence gives one `replacement` and the
// conversion goes on after it; without a replacement it ends the conversion with nullopt (so does
// a sequence cut short at the end).
std::optional<std::string> Convert(iconv_t cd, const char* from, std::string_view text,
                                   std::optional<char> replacement) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start, whatever the last call left
  std::string out;
  out.reserve(text.size() * 2 + 4);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char chunk[1024];
  while (in_left > 0) {
    char* dst = chunk;
    std::size_t dst_left = sizeof chunk;
    const std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(chunk, sizeof chunk - dst_left);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (!replacement) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return std::nullopt;  // EILSEQ, or EINVAL: a sequence cut short at the end
      }
      // One replacement, then resynchronise after the sequence.
      out += *replacement;
      std::size_t skip = 1;
      if (std::string_view(from) == "UTF-8") {
        const unsigned char lead = static_cast<unsigned char>(*in);
        const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        while (skip < len && skip < in_left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
      }
      in += skip;
      in_left -= skip < in_left ? skip : in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = chunk;
  std::size_t dst_left = sizeof chunk;
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(chunk, sizeof chunk - dst_left);
  return out;
}

}  // namespace

std::string ConvertCodeSet(const char* from, const char* to, std::string_view text, char replacement) {
  const iconv_t cd = t_converters.Get(from, to);
  if (cd == kNoConverter) return std::string(text);
  return *Convert(cd, from, text, replacement);
}

std::optional<std::string> ConvertCodeSetExactly(const char* from, const char* to, std::string_view text) {
  const iconv_t cd = t_converters.Get(from, to);
  if (cd == kNoConverter) return std::nullopt;
  return Convert(cd, from, text, std::nullopt);
}

const char* AnsiCodeSet() {
  // The locale's code set plays the part of the ANSI code page.
  static const std::string code_set = [] {
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    std::string name = cs && *cs ? cs : "UTF-8";
    if (name == "ANSI_X3.4-1968") name = "UTF-8";  // the C locale: treat text as UTF-8
    return name;
  }();
  return code_set.c_str();
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (PassesUnchanged(utf8)) return std::string(utf8);
  return ConvertCodeSet("UTF-8", AnsiCodeSet(), utf8, '?');
}

std::string AnsiToUtf8(std::string_view ansi) {
  const auto nul = ansi.find('\0');
  if (nul != std::string_view::npos) ansi = ansi.substr(0, nul);
  if (PassesUnchanged(ansi)) return std::string(ansi);
  return ConvertCodeSet(AnsiCodeSet(), "UTF-8", ansi, '?');
}

std::optional<std::string> AnsiToUtf8Exactly(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  if (AnsiIsUtf8()) {
    if (!IsValidUtf8(ansi)) return std::nullopt;
    return std::string(ansi);
  }
  return ConvertCodeSetExactly(AnsiCodeSet(), "UTF-8", ansi);
}

std::string FixedText(std::string_view utf8) { return Utf8ToAnsi(utf8); }

}  // namespace vantrel::platform
