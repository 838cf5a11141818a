// vantrel-browser-policies [--help] [Vantrel.ini [folder]]: writes the browser policies for the pages
// Vantrel.ini allows (without a file named: the rules in force, the administrators' above the file
// beside it) into `folder` (default "browser-policies" beside the executable), laid out as
// where they go:
//   windows/vantrel-browser-policies.reg       (double-click, or reg import, as an administrator)
//   etc/chromium/policies/managed/vantrel.json (Linux: copy etc/ over /etc as root)
//   etc/opt/chrome/policies/managed/vantrel.json
//   etc/opt/edge/policies/managed/vantrel.json
#include <cstdio>
#include <string>
#include <vector>

#include "admission/origin_policy.h"
#include "common/paths.h"
#include "common/settings.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "tools/browser_policies/browser_policies.h"

namespace {

using namespace vantrel;

// Makes every folder of `path` below `root` (which exists), one at a time.
bool WriteUnder(const std::string& root, const std::vector<std::string>& folders, const std::string& name,
                const std::string& bytes) {
  std::string path = root;
  for (const std::string& folder : folders) {
    path += "/" + folder;
    if (!platform::PathExists(path) && !platform::MakeDirectory(path)) return false;
  }
  path += "/" + name;
  if (!platform::ReplaceWholeFile(path, bytes)) return false;
  std::printf("wrote %s\n", path.c_str());
  return true;
}

// The rules of a file named on the command line.
bool ReadNamedFile(const std::string& ini, admission::OriginSettings& settings) {
  std::string bytes;
  if (const auto read = platform::ReadWholeFile(ini, bytes); read.outcome != platform::FileReadResult::Ok) {
    std::fprintf(stderr, "%s cannot be read (%s)\n", ini.c_str(), platform::SystemErrorText(read.system_error).c_str());
    return false;
  }
  std::vector<admission::SettingsProblem> problems;
  settings = admission::ReadOriginSettingsFile(bytes, &platform::AnsiToUtf8Exactly, problems);
  for (const auto& problem : problems) {
    if (problem.line) {
      std::fprintf(stderr, "%s line %d: %s\n", ini.c_str(), problem.line, problem.text.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", ini.c_str(), problem.text.c_str());
    }
  }
  return true;
}

constexpr const char* kUsage =
    "usage: %s [Vantrel.ini [folder]]\n"
    "\n"
    "Writes the browser policies that let the https pages allowed by Vantrel.ini reach this\n"
    "computer's service without the browser asking the clerk (LoopbackNetworkAllowedForUrls for\n"
    "Chrome, Edge and Chromium). Without a file named, the rules in force (the administrators' policy\n"
    "keys or /etc/vantrel/Vantrel.ini above the Vantrel.ini beside this program); the folder defaults to\n"
    "\"browser-policies\" beside it; the folder then holds:\n"
    "  windows/vantrel-browser-policies.reg        double-click, or reg import, as an administrator\n"
    "  etc/chromium/policies/managed/vantrel.json  Linux: copy etc/ over /etc as root\n"
    "  etc/opt/chrome/policies/managed/vantrel.json\n"
    "  etc/opt/edge/policies/managed/vantrel.json\n"
    "Entries served over http are left out: no policy lets such a page in.\n"
    "Exit code 0: written; 1: nothing written (the reason is on standard error); 2: bad arguments.\n";

bool AsksForHelp(const std::string& argument) {
  return argument == "--help" || argument == "-h" || argument == "/?" || argument == "-?";
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "vantrel-browser-policies";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (AsksForHelp(argument)) {
      std::printf(kUsage, program);
      return 0;
    }
    // A file name never starts with a dash here; an unknown option is a typing slip, not a file.
    if (argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "unknown option %s\n", argument.c_str());
      std::fprintf(stderr, kUsage, program);
      return 2;
    }
  }
  if (argc > 3) {
    std::fprintf(stderr, kUsage, program);
    return 2;
  }
  std::string ini = argc > 1 ? argv[1] : std::string();
  const std::string out = argc > 2 ? argv[2] : BesideExecutable("browser-policies");
  admission::OriginSettings settings;
  if (argc > 1) {
    if (!ReadNamedFile(ini, settings)) return 1;
  } else {
    // The rules in force, as the service takes them: from the administrators' source that holds
    // [Origins] (the policy keys, /etc/vantrel/Vantrel.ini), else from Vantrel.ini beside the tool.
    settings = admission::LayeredOriginSettings(SettingsLayers(), ini, [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
    });
  }
  const tools::PolicyPatterns listed = tools::AllowedUrlPatterns(settings);
  for (const std::string& origin : listed.http) std::printf("%s\n", tools::HttpLeftOutLine(origin).c_str());
  const std::vector<std::string>& patterns = listed.patterns;
  if (patterns.empty()) {
    std::fprintf(stderr, "%s allows no page a browser policy can name: nothing written\n",
                 ini.empty() ? "the rules in force" : ini.c_str());
    return 1;
  }
  if (!platform::PathExists(out) && !platform::MakeDirectory(out)) {
    std::fprintf(stderr, "%s cannot be made\n", out.c_str());
    return 1;
  }
  const std::string json = tools::LinuxPolicyJson(patterns);
  const std::string reg = tools::WindowsPolicyReg(patterns);
  const bool written = WriteUnder(out, {"windows"}, "vantrel-browser-policies.reg", reg) &&
                       WriteUnder(out, {"etc", "chromium", "policies", "managed"}, "vantrel.json", json) &&
                       WriteUnder(out, {"etc", "opt", "chrome", "policies", "managed"}, "vantrel.json", json) &&
                       WriteUnder(out, {"etc", "opt", "edge", "policies", "managed"}, "vantrel.json", json);
  if (!written) {
    std::fprintf(stderr, "could not write every file under %s\n", out.c_str());
    return 1;
  }
  for (const std::string& pattern : patterns) std::printf("allowed: %s\n", pattern.c_str());
  return 0;
}
