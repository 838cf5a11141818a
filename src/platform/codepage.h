#pragma once
// Inside the service every text is in the system's ANSI code page; on the wire texts are UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// UTF-8 to the ANSI code page; invalid sequences and characters the code page lacks become "?".
std::string Utf8ToAnsi(std::string_view utf8);

// ANSI code page to UTF-8; the result ends before the first NUL of the input.
std::string AnsiToUtf8(std::string_view ansi);

// ANSI code page to UTF-8 for a file that must be read exactly (the settings): every byte counts,
// a NUL included, and nullopt when some bytes are no text in the code page.
std::optional<std::string> AnsiToUtf8Exactly(std::string_view ansi);

// The program's own fixed Chinese texts (log tags, log words), given as UTF-8 literals, in the
// code page the log is written in: code page 936 on Windows, the locale's code set elsewhere.
std::string FixedText(std::string_view utf8);

}  // namespace vantrel::platform
