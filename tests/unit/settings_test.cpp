// The settings' layers (the administrators' sources above Vantrel.ini) and the user's data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "admission/origin_policy.h"
#include "common/ini_value.h"
#include "common/settings.h"
#include "platform/user_data.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using State = SettingsLayer::State;

// Builds a layer of the administrators' kind: the last field is true here and false in File. The
// problem text starts empty, so a test that needs a reason for an Ignored or Unreadable source
// sets it afterwards.
SettingsLayer Policy(std::string name, std::string text, State state = State::Read) {
  return SettingsLayer{std::move(name), state, std::move(text), "", true};
}
SettingsLayer File(std::string text) {
  return SettingsLayer{"/opt/vantrel/Vantrel.ini", State::Read, std::move(text), "", false};
}

// The text starts with a UTF-8 byte order mark and a commented header, and neither hides
// [Origins]. Blanks inside the brackets are dropped, so "[ Log ]" is Log. Names compare without
// regard to case, so "[origins]" repeats "Origins" and the first spelling is the one listed.
TEST(IniSections, NamesEachSectionOnceAndNoBrokenSectionLine) {
  const std::string text =
      "\xEF\xBB\xBF; [Commented]\n[Origins]\nallow=x\n[ Log ]\n[origins]\n[Camera\npace=fastest\n# [Devices]\n[Devices]\n";
  EXPECT_EQ(IniSections(text), (std::vector<std::string>{"Origins", "Log", "Devices"}));
  EXPECT_TRUE(IniHasSection(text, "log"));
  EXPECT_FALSE(IniHasSection(text, "Camera"));  // no "]": no section, and the key after it is in none
  EXPECT_EQ(IniValue(text, "Camera", "pace"), std::nullopt);
  EXPECT_EQ(IniValue(text, "Log", "pace"), std::nullopt);
}

// The layers stand highest first, and the order in the vector is the only rank they have. A
// section is taken whole from one layer and not merged key by key.
TEST(SettingsLayers, EachSectionComesWholeFromTheHighestLayerThatHoldsIt) {
  const std::vector<SettingsLayer> layers{
      Policy("HKLM\\Software\\Policies\\Vantrel", "[Log]\nkeep_days=30\n"),
      Policy("HKCU\\Software\\Policies\\Vantrel", "[Log]\ncommands=whole\n[Camera]\npace=interval\n"),
      File("[Log]\nkeep_days=1\ncommands=whole\n[Camera]\npace=fastest\n[Devices]\ncall_deadline_ms=900\n"),
  };
  // The addresses are compared, so the result must point into the caller's vector and not at a
  // copy. It is good only while that vector lives and is not reallocated.
  EXPECT_EQ(LayerOfSection(layers, "log"), &layers[0]);
  EXPECT_EQ(LayerOfSection(layers, "Camera"), &layers[1]);
  EXPECT_EQ(LayerOfSection(layers, "Devices"), &layers[2]);
  EXPECT_EQ(LayerOfSection(layers, "Security"), nullptr);
  // A key the administrators left out of their section is not taken from the file below.
  EXPECT_EQ(IniValue(LayerOfSection(layers, "Log")->text, "Log", "commands"), std::nullopt);

  // There is one line for each layer, in the same order. It names first the sections the layer
  // gives, then those it holds but loses, each with the layer that wins.
  const std::vector<std::string> lines = DescribeSettingsLayers(layers);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "HKLM\\Software\\Policies\\Vantrel: gives [Log]");
  EXPECT_EQ(lines[1], "HKCU\\Software\\Policies\\Vantrel: gives [Camera]; [Log] is set by "
                      "HKLM\\Software\\Policies\\Vantrel instead");
  // Both layers above hold [Log], yet the file's line names HKLM, the layer whose section is used,
  // and not HKCU, the next one up.
  EXPECT_EQ(lines[2], "/opt/vantrel/Vantrel.ini: gives [Devices]; [Log] is set by HKLM\\Software\\Policies\\Vantrel "
                      "instead; [Camera] is set by HKCU\\Software\\Policies\\Vantrel instead");
}

TEST(SettingsLayers, SourcesThatDoNotCountAreSaidAndSkipped) {
  // The text does hold [Log], so a lookup that went by the text alone would pick this layer. Its
  // state is what rules it out.
  SettingsLayer ignored = Policy("/etc/vantrel/Vantrel.ini", "[Log]\nkeep_days=2\n", State::Ignored);
  ignored.problem = "the file is writable by others than root";
  SettingsLayer unreadable = Policy("HKCU\\Software\\Policies\\Vantrel", "", State::Unreadable);
  unreadable.problem = "permission denied";
  // The file's [Log] has no keys at all and is still found: holding the header is enough to give a
  // section.
  const std::vector<SettingsLayer> layers{ignored, unreadable, Policy("HKLM\\x", "", State::Absent), File("[Log]\n")};
  EXPECT_EQ(LayerOfSection(layers, "Log"), &layers[3]);
  const std::vector<std::string> lines = DescribeSettingsLayers(layers);
  EXPECT_EQ(lines[0], "/etc/vantrel/Vantrel.ini: ignored, the file is writable by others than root");
  // An unreadable source is passed over when a section is looked up, but it is not harmless like
  // an absent one. Nobody can tell which origin rules it held, so this line warns of the refusal
  // that the "unreadable policy" case below expects.
  EXPECT_EQ(lines[1], "HKCU\\Software\\Policies\\Vantrel: cannot be read (permission denied); pages not listed by a "
                      "readable source are refused");
  EXPECT_EQ(lines[2], "HKLM\\x: not there");
}

// What a teller writes into the file below cannot undo the administrators' origin rules.
TEST(LayeredOriginSettings, TheAdministratorsOriginsWinOverTheFile) {
  // The file allows all others and lists one origin, so a case that falls through to it shows as
  // Allow with one allowed entry. Any other result comes from the layer above.
  const std::string teller = "[Origins]\nothers=allow\nallow=https://evil.example\n";
  struct Case {
    const char* what;
    std::vector<SettingsLayer> above;
    admission::OthersRule others;
    bool damaged;
    std::size_t allowed;
    // The name of the layer that decided, which LayeredOriginSettings hands back through its path
    // argument.
    const char* path;
  };
  SettingsLayer unreadable = Policy("HKLM", "", State::Unreadable);
  unreadable.problem = "permission denied";
  // A policy's [Origins] replaces the file's whole: the registry case leaves out "others" and gets
  // Ask, not the teller's allow, and its comma list counts as two entries. A policy without the
  // section, or an ignored one, lets the file decide. An unreadable or damaged one does not:
  // "[Origins" without its bracket gives Deny, no allowed origins and the damaged flag, and the
  // file is not asked.
  const Case cases[] = {
      {"policy with [Origins]", {Policy("/etc/vantrel/Vantrel.ini", "[Origins]\nothers=deny\n")},
       admission::OthersRule::Deny, false, 0, "/etc/vantrel/Vantrel.ini"},
      {"from the registry, a list joined by commas", {Policy("HKLM", "[Origins]\nallow=https://a.example, https://b.example\n")},
       admission::OthersRule::Ask, false, 2, "HKLM"},
      {"policy without [Origins]", {Policy("HKLM", "[Log]\nkeep_days=9\n")}, admission::OthersRule::Allow, false, 1,
       "/opt/vantrel/Vantrel.ini"},
      {"ignored policy", {Policy("/etc/vantrel/Vantrel.ini", "[Origins]\nothers=deny\n", State::Ignored)},
       admission::OthersRule::Allow, false, 1, "/opt/vantrel/Vantrel.ini"},
      {"unreadable policy", {unreadable}, admission::OthersRule::Deny, true, 0, "HKLM"},
      {"damaged policy", {Policy("HKLM", "[Origins\nothers=deny\n")}, admission::OthersRule::Deny, true, 0, "HKLM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SettingsLayer> layers = c.above;
    // The file goes in last because the order is the rank: put first, it would win over the
    // policies.
    layers.push_back(File(teller));
    std::string path;
    std::vector<std::string> logged;
    const admission::OriginSettings settings =
        admission::LayeredOriginSettings(layers, path, [&](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(settings.others, c.others);
    EXPECT_EQ(settings.damaged, c.damaged);
    EXPECT_EQ(settings.allow.size(), c.allowed);
    EXPECT_EQ(path, c.path);
    // Something is logged exactly when the settings are damaged. An ignored policy, for one, is
    // passed over here without a line.
    EXPECT_EQ(!logged.empty(), c.damaged);
  }
}

#ifndef _WIN32
// Sets or clears an environment variable for one scope and puts the old state back at its end, so
// that the tests do not affect one another. The name is kept as a bare pointer and must outlive
// the object, which the string literals used here do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The value is copied because setenv or unsetenv may invalidate the pointer getenv returned.
    // An empty optional means the variable was not set, which differs from set but empty.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable. The last argument of setenv makes it overwrite a value
    // that is already there.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserDataFolder, FollowsTheXdgStateHomeOnlyWhenAbsolute) {
  ScopedEnv home("HOME", "/home/teller");
  {
    // The block ends this setting before the next one is made, so each ScopedEnv saves and
    // restores the state from before the test.
    ScopedEnv state("XDG_STATE_HOME", "/var/state/teller");
    EXPECT_EQ(platform::UserDataFolder(), "/var/state/teller/vantrel");
  }
  {
    // A relative path is passed over as if the variable were not set, and the folder falls back to
    // .local/state below HOME.
    ScopedEnv state("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(platform::UserDataFolder(), "/home/teller/.local/state/vantrel");
  }
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  EXPECT_EQ(platform::UserDataFolder(), "/home/teller/.local/state/vantrel");
}

TEST(UserDataFolder, IsMadeWithItsParentsForTheUserAlone) {
  // The process id keeps two runs at the same time apart, and remove_all clears what an earlier
  // run with the same id may have left.
  const fs::path base = fs::temp_directory_path() / ("vantrel-data-" + std::to_string(getpid()));
  fs::remove_all(base);
  const fs::path folder = base / ".local" / "state" / "vantrel";
  ASSERT_TRUE(platform::MakeFolders(folder.string()));
  EXPECT_TRUE(platform::MakeFolders(folder.string()));  // already there
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask strips the file type bits from st_mode and leaves the permissions: all for the owner,
  // none for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(platform::FolderIsUsers(folder.string()));
  EXPECT_FALSE(platform::FolderIsUsers((folder / "missing").string()));
  // A folder of another owner (root's /opt/vantrel for a teller) is the machine's installation.
  if (geteuid() == 0) {
    // Giving a folder away takes root's rights, so the other branch checks a system folder
    // instead.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::FolderIsUsers(folder.string()));
  } else {
    EXPECT_FALSE(platform::FolderIsUsers("/usr/bin"));
  }
  fs::remove_all(base);
}
#endif

}  // namespace
}  // namespace vantrel
