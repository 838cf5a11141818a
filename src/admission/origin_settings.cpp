#include "admission/origin_settings.h"

#include <algorithm>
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

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  std::uint32_t high = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    const std::uint32_t unit = big_endian ? (a << 8 | b) : (b << 8 | a);
    if (unit >= 0xD800 && unit < 0xDC00) {
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
      AppendUtf8(out, high ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD);
    } else {
      if (high) AppendUtf8(out, 0xFFFD);
      AppendUtf8(out, unit);
    }
    high = 0;
  }
  return out;
}

class Reader {
 public:
  Reader(OriginSettings& settings, std::vector<SettingsProblem>& problems) : settings_(settings), problems_(problems) {}

  void Line(int number, std::string_view line) {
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
    if (section_ == Section::Other) return;  // other sections hold other settings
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
      section_ = Section::Other;
      problems_.push_back({number, "a section name without its closing \"]\"; the lines under it are ignored"});
      return;
    }
    const std::string name = Lowered(Trimmed(line.substr(1, line.size() - 2)));
    section_ = name == "origins" ? Section::Origins : Section::Other;
    if (section_ == Section::Other) {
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
    problems_.push_back({number, what + "; until it is mended, pages not listed under allow are refused"});
  }

  OriginSettings& settings_;
  std::vector<SettingsProblem>& problems_;
  enum class Section { None, Origins, Other } section_ = Section::None;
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
  while (start <= utf8_text.size()) {
    std::size_t end = utf8_text.find('\n', start);
    if (end == std::string_view::npos) end = utf8_text.size();
    reader.Line(++number, utf8_text.substr(start, end - start));
    start = end + 1;
  }
  return settings;
}

std::string SettingsTextAsUtf8(std::string_view bytes, std::string (*ansi_to_utf8)(std::string_view)) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
  if (platform::IsValidUtf8(bytes)) return std::string(bytes);
  return ansi_to_utf8(bytes);
}

}  // namespace vantrel::admission
