#pragma once
// The administrator's settings file beside the executable, "Vantrel.ini", in the syntax of Windows
// ini files:
//
//   [Origins]
//   allow=https://counter.example, https://*.branch.example
//   deny=http://ads.example
//   others=ask            ; ask (the default), allow or deny
//
// Lists are separated by commas or blanks, and a key may come again to add to its list. Lines
// starting with ";" or "#" are comments, and so is the rest of a line from a blank followed by
// one of them. A line that cannot be read is reported and ignored, and never widens what is
// allowed: where it might have meant to refuse something (a deny entry, an `others` value, a key
// of its own), pages that are not listed under allow are refused until it is mended.
#include <string>
#include <string_view>
#include <vector>

#include "admission/origin.h"

namespace vantrel::admission {

inline constexpr std::string_view kSettingsFileName = "Vantrel.ini";

enum class OthersRule { Ask, Allow, Deny };
std::string_view OthersRuleName(OthersRule rule);

struct ListedOrigin {
  OriginPattern pattern;
  int line = 0;
};

struct OriginSettings {
  std::vector<ListedOrigin> allow;
  std::vector<ListedOrigin> deny;
  OthersRule others = OthersRule::Ask;
  int others_line = 0;  // where the rule in force was set; 0 for the default
};

struct SettingsProblem {
  int line = 0;
  std::string text;  // what is wrong and what follows from it
};

// Reads the settings from the file's text in UTF-8.
OriginSettings ParseOriginSettings(std::string_view utf8_text, std::vector<SettingsProblem>& problems);

// The file's bytes as UTF-8: UTF-8 with or without a byte-order mark, UTF-16 with one (what
// Notepad saves as "Unicode"), and otherwise text in the ANSI code page, converted by `ansi_to_utf8`.
std::string SettingsTextAsUtf8(std::string_view bytes, std::string (*ansi_to_utf8)(std::string_view));

}  // namespace vantrel::admission
