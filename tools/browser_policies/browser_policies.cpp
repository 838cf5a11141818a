/*
 * Turns the allow list into browser URL patterns and writes those as policy files.
 * AllowedUrlPatterns sorts the entries into https and http lists; the patterns then go to
 * LinuxPolicyJson or WindowsPolicyReg, which share the quoting and return the file's bytes without
 * touching the disk.
 */
#include "tools/browser_policies/browser_policies.h"

#include <algorithm>

namespace vantrel::tools {
namespace {

// JSON and .reg strings both escape a backslash and a quote the same way; patterns hold neither,
// but a file should stay well-formed whatever it is given.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

constexpr const char* kWindowsKeys[] = {
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Chromium",
};

// Widens each byte with a zero high byte, which is right for ASCII only; other text would need a
// real conversion.
std::string Utf16LittleEndianWithMark(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

}  // namespace

PolicyPatterns AllowedUrlPatterns(const admission::OriginSettings& settings) {
  PolicyPatterns result;
  for (const admission::ListedOrigin& entry : settings.allow) {
    const admission::Origin& origin = entry.pattern.origin;
    if (origin.IsNull()) continue;
    std::string pattern = origin.Serialised();
    if (entry.pattern.subdomains) pattern.insert(origin.scheme.size() + 3, "[*.]");
    auto& list = origin.scheme == "http" ? result.http : result.patterns;
    if (std::find(list.begin(), list.end(), pattern) == list.end()) list.push_back(pattern);
  }
  return result;
}

std::string HttpLeftOutLine(const std::string& origin) {
  return "left out " + origin +
         ": no browser policy lets a page served over http reach this computer (a public one is blocked "
         "whatever the policy says, an intranet one needs none); serve it over https to list it";
}

std::string LinuxPolicyJson(const std::vector<std::string>& patterns) {
  std::string json = "{\n  \"" + std::string(kPolicyName) + "\": [";
  for (std::size_t i = 0; i < patterns.size(); ++i) json += (i ? ",\n    " : "\n    ") + Quoted(patterns[i]);
  // An empty list closes on the same line, giving "[]".
  json += patterns.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return json;
}

std::string WindowsPolicyReg(const std::vector<std::string>& patterns) {
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (const char* key : kWindowsKeys) {
    const std::string list = std::string(key) + "\\" + kPolicyName;
    // "[-key]" deletes the key with its values. Without it, going from three patterns to two would
    // leave the old value "3" in force.
    text.append("\r\n[-").append(list).append("]\r\n\r\n[").append(list).append("]\r\n");  // the old list goes first
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      // The values are named "1", "2" and so on, hence i + 1.
      text.append("\"").append(std::to_string(i + 1)).append("\"=").append(Quoted(patterns[i])).append("\r\n");
    }
  }
  return Utf16LittleEndianWithMark(text);
}

}  // namespace vantrel::tools
