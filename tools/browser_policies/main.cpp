// vantrel-browser-policies [Vantrel.ini [folder]]: writes the browser policies for the pages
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

}  // namespace

int main(int argc, char** argv) {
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
  const std::vector<std::string> patterns = tools::AllowedUrlPatterns(settings);
  if (patterns.empty()) {
    std::fprintf(stderr, "%s allows no page a browser policy can name: nothing written\n", ini.c_str());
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
