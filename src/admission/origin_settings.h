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
// allowed: a bad allow entry is not allowed, and where the file may have meant to refuse something
// (a deny entry, an `others` value, a key of its own, a section line without its "]") or holds
// what no hand writes (a NUL or another control byte, bytes of no encoding the reader knows), the
// file counts as damaged: only pages listed under allow get in until it is mended.
#include <optional>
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
  // Damaged: pages not listed under allow are refused, whatever `others`, the remembered answers
  // or the "/sign" page's rule would say. `damaged_line` is the first line at fault, 0 when the
  // fault is the file's encoding.
  bool damaged = false;
  int damaged_line = 0;
};

struct SettingsProblem {
  int line = 0;
  std::string text;  // what is wrong and what follows from it
};

// Reads the settings from the file's text in UTF-8.
OriginSettings ParseOriginSettings(std::string_view utf8_text, std::vector<SettingsProblem>& problems);

// How the file's bytes become text: UTF-8 with or without a byte-order mark; UTF-16 with one (what
// Notepad saves as "Unicode") or without one, told by where its NUL bytes fall (ASCII characters
// have a NUL high byte); otherwise text in the ANSI code page, converted by `ansi_to_utf8`, which
// gives nullopt for bytes that are no text in it.
using AnsiToUtf8 = std::optional<std::string> (*)(std::string_view);

struct SettingsText {
  std::string utf8;
  std::string encoding;  // how it was read: "UTF-8", "UTF-16LE without byte-order mark", ...; empty when undecided
  std::string fault;     // empty when every byte was text in that encoding; else what was wrong
};
SettingsText SettingsTextOf(std::string_view bytes, AnsiToUtf8 ansi_to_utf8);

// The file's bytes decoded and read; an encoding fault makes the settings damaged (line 0).
OriginSettings ReadOriginSettingsFile(std::string_view bytes, AnsiToUtf8 ansi_to_utf8,
                                      std::vector<SettingsProblem>& problems);

}  // namespace vantrel::admission
