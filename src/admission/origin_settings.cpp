#include "admission/origin_settings.h"

#include <algorithm>
#include <iterator>
#include <cstdint>

#include "common/log_text.h"
#include "common/text.h"
#include "platform/utf8.h"

namespace vantrel::admission {
namespace {

// The line without a comment that follows a blank.
std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 1; i < line.size(); ++i) {
    if ((line[i] == ';' || line[i] == '#') && (line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

int Strictness(OthersRule rule) {
  switch (rule) {
    case OthersRule::Allow:
      return 0;
    case OthersRule::Ask:
      return 1;
    case OthersRule::Deny:
      return 2;
  }
  return 2;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 to UTF-8; `fault` says what was not UTF-16 (a surrogate without its partner, a last odd
// byte), each such unit becoming U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian, std::string& fault) {
  std::string out;
  std::uint32_t high = 0;
  const auto broken = [&] {
    AppendUtf8(out, 0xFFFD);
    if (fault.empty()) fault = "a surrogate without its partner";
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    const std::uint32_t unit = big_endian ? (a << 8 | b) : (b << 8 | a);
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (high) broken();
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (high) {
        AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      } else {
        broken();
      }
    } else {
      if (high) broken();
      AppendUtf8(out, unit);
    }
    high = 0;
  }
  if (high) broken();
  if (bytes.size() % 2 != 0 && fault.empty()) fault = "an odd number of bytes (a last byte without its partner)";
  return out;
}

enum class Utf16Guess { No, LittleEndian, BigEndian, Undecidable };

// UTF-16 without a byte-order mark, told by its NUL bytes: an ASCII character is a NUL and a
// non-NUL byte, the NUL second in little-endian order and first in big-endian. Text of any 8-bit
// encoding has no NUL at all, unless damaged.
Utf16Guess GuessUtf16(std::string_view bytes) {
  if (bytes.find('\0') == std::string_view::npos) return Utf16Guess::No;
  std::size_t little = 0, big = 0;
  const std::size_t pairs = bytes.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const bool first_nul = bytes[2 * i] == '\0', second_nul = bytes[2 * i + 1] == '\0';
    if (second_nul && !first_nul) ++little;
    if (first_nul && !second_nul) ++big;
  }
  // Most of an ini file's characters are ASCII: UTF-16 has one NUL in most pairs, on one side.
  if (little + big < (pairs + 1) / 2) return Utf16Guess::No;
  if (little >= 4 * big) return Utf16Guess::LittleEndian;
  if (big >= 4 * little) return Utf16Guess::BigEndian;
  return Utf16Guess::Undecidable;
}

// A byte that no hand-written line holds: NUL and the other control characters but the tab.
bool HasControlByte(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return true;
  }
  return false;
}

class Reader {
 public:
  Reader(OriginSettings& settings, std::vector<SettingsProblem>& problems) : settings_(settings), problems_(problems) {}

  void Line(int number, std::string_view line) {
    if (HasControlByte(line)) {
      // What a power cut or a program's crash leaves: whatever the line was, it may have refused.
      Narrowing(number, "a NUL or another control byte in the line (a damaged file)");
      return;
    }
    line = Trimmed(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    line = Trimmed(WithoutComment(line));
    if (line.front() == '[') {
      StartSection(number, line);
      return;
    }
    const std::size_t equals = line.find('=');
    const std::string key = equals == std::string_view::npos ? std::string() : Lowered(Trimmed(line.substr(0, equals)));
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : Trimmed(line.substr(equals + 1));
    if (section_ == Section::Other || section_ == Section::Broken) return;  // other settings, or said already
    if (section_ == Section::None) {
      // Most likely a forgotten "[Origins]" line.
      const std::string what = "a setting outside any section (the lists belong under [Origins])";
      if (key == "deny" || key == "others") {
        Narrowing(number, what);
      } else {
        problems_.push_back({number, what + "; ignored"});
      }
      return;
    }
    if (equals == std::string_view::npos) {
      Narrowing(number, "not a setting (key=value)");
      return;
    }
    if (key == "allow") {
      List(number, value, settings_.allow, false);
    } else if (key == "deny") {
      List(number, value, settings_.deny, true);
    } else if (key == "others") {
      Others(number, value);
    } else {
      Narrowing(number, "unknown key \"" + Printable(key) + "\" (allow, deny or others)");
    }
  }

 private:
  void StartSection(int number, std::string_view line) {
    if (line.back() != ']') {
      // It may have been meant as [Origins]: its deny lines would be lost.
      section_ = Section::Broken;
      Narrowing(number, "a section name without its closing \"]\", the lines under it ignored");
      return;
    }
    const std::string name = Lowered(Trimmed(line.substr(1, line.size() - 2)));
    section_ = name == "origins" ? Section::Origins : Section::Other;
    // The other sections the service reads, each its own part's (the log's, the camera's ...).
    constexpr std::string_view kOtherSections[] = {"log", "security", "camera", "devices", "autostart"};
    if (section_ == Section::Other && std::find(std::begin(kOtherSections), std::end(kOtherSections), name) ==
                                          std::end(kOtherSections)) {
      problems_.push_back({number, "section [" + Printable(Trimmed(line.substr(1, line.size() - 2))) +
                                       "] is not known; the lines under it are ignored"});
    }
  }

  void List(int number, std::string_view value, std::vector<ListedOrigin>& list, bool refusing) {
    std::size_t start = 0;
    while (start < value.size()) {
      const std::size_t end = std::min(value.find_first_of(", \t", start), value.size());
      const std::string_view entry = value.substr(start, end - start);
      start = end + 1;
      if (entry.empty()) continue;
      if (const auto pattern = ParseOriginPattern(entry)) {
        list.push_back({*pattern, number});
      } else if (refusing) {
        Narrowing(number, Quoted(entry) + " is not an origin (scheme://host[:port], *.host or null)");
      } else {
        problems_.push_back({number, Quoted(entry) +
                                         " is not an origin (scheme://host[:port], *.host or null); it is not allowed"});
      }
    }
  }

  void Others(int number, std::string_view value) {
    const std::string name = Lowered(value);
    OthersRule rule;
    if (name == "ask") {
      rule = OthersRule::Ask;
    } else if (name == "allow") {
      rule = OthersRule::Allow;
    } else if (name == "deny") {
      rule = OthersRule::Deny;
    } else {
      Narrowing(number, "others=\"" + Printable(value) + "\" is not ask, allow or deny");
      return;
    }
    if (settings_.others_line == 0 || Strictness(rule) > Strictness(settings_.others)) {
      settings_.others = rule;
      settings_.others_line = number;
    } else if (rule != settings_.others) {
      problems_.push_back({number, "others is set again; the stricter others=" +
                                       std::string(OthersRuleName(settings_.others)) + " of line " +
                                       std::to_string(settings_.others_line) + " holds"});
    }
  }

  // A line that may have meant to refuse something: nothing beyond the allow list gets in.
  void Narrowing(int number, std::string what) {
    settings_.others = OthersRule::Deny;
    settings_.others_line = number;
    if (!settings_.damaged) settings_.damaged_line = number;
    settings_.damaged = true;
    problems_.push_back({number, what + "; until it is mended, pages not listed under allow are refused"});
  }

  OriginSettings& settings_;
  std::vector<SettingsProblem>& problems_;
  enum class Section { None, Origins, Other, Broken } section_ = Section::None;
};

}  // namespace

std::string_view OthersRuleName(OthersRule rule) {
  switch (rule) {
    case OthersRule::Ask:
      return "ask";
    case OthersRule::Allow:
      return "allow";
    case OthersRule::Deny:
      return "deny";
  }
  return "deny";
}

OriginSettings ParseOriginSettings(std::string_view utf8_text, std::vector<SettingsProblem>& problems) {
  OriginSettings settings;
  Reader reader(settings, problems);
  int number = 0;
  std::size_t start = 0;
  // Lines end with CR LF, LF or a lone CR (old editors): a CR inside a line is no control byte.
  while (start <= utf8_text.size()) {
    std::size_t end = utf8_text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = utf8_text.size();
    reader.Line(++number, utf8_text.substr(start, end - start));
    start = end + (utf8_text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return settings;
}

SettingsText SettingsTextOf(std::string_view bytes, AnsiToUtf8 ansi_to_utf8) {
  SettingsText text;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    text.encoding = "UTF-8";
    text.utf8 = std::string(bytes);
    if (!platform::IsValidUtf8(bytes)) text.fault = "bytes that are not UTF-8 after a UTF-8 byte-order mark";
    return text;
  }
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    const bool big_endian = bytes[0] == '\xFE';
    text.encoding = big_endian ? "UTF-16BE" : "UTF-16LE";
    text.utf8 = Utf16ToUtf8(bytes.substr(2), big_endian, text.fault);
    return text;
  }
  switch (GuessUtf16(bytes)) {
    case Utf16Guess::LittleEndian:
    case Utf16Guess::BigEndian: {
      const bool big_endian = GuessUtf16(bytes) == Utf16Guess::BigEndian;
      text.encoding = big_endian ? "UTF-16BE without byte-order mark" : "UTF-16LE without byte-order mark";
      text.utf8 = Utf16ToUtf8(bytes, big_endian, text.fault);
      return text;
    }
    case Utf16Guess::Undecidable:
      text.utf8 = std::string(bytes);
      text.fault = "NUL bytes that fit neither UTF-16 byte order nor an 8-bit text";
      return text;
    case Utf16Guess::No:
      break;
  }
  if (platform::IsValidUtf8(bytes)) {
    text.encoding = "UTF-8";
    text.utf8 = std::string(bytes);
    return text;
  }
  if (auto converted = ansi_to_utf8(bytes)) {
    text.encoding = "the system's code page";
    text.utf8 = std::move(*converted);
  } else {
    // Read as it is, so that its lines are still told apart, but nothing beyond allow counts.
    text.utf8 = std::string(bytes);
    text.fault = "bytes that are neither UTF-8 nor text in the system's code page";
  }
  return text;
}

OriginSettings ReadOriginSettingsFile(std::string_view bytes, AnsiToUtf8 ansi_to_utf8,
                                      std::vector<SettingsProblem>& problems) {
  const SettingsText text = SettingsTextOf(bytes, ansi_to_utf8);
  OriginSettings settings = ParseOriginSettings(text.utf8, problems);
  if (!text.fault.empty()) {
    settings.damaged = true;
    settings.damaged_line = 0;
    const std::string read_as = text.encoding.empty() ? std::string() : " (read as " + text.encoding + ")";
    problems.insert(problems.begin(), {0, text.fault + read_as +
                                              "; until it is mended, pages not listed under allow are refused"});
  }
  return settings;
}

}  // namespace vantrel::admission
