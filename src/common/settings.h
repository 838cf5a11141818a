#pragma once
// The service's settings in their layers. Above Vantrel.ini beside the executable stand the
// administrators' sources that a user cannot change (Windows: the policy keys of the machine, then
// of the user; Linux: /etc/vantrel/Vantrel.ini). A section is taken whole from the highest layer
// that holds it: a section the administrators set leaves nothing of the same section in the file
// below to count, so no key they left out can be set there behind them.
//
// Code reads a value with `IniFileValue(BesideExecutable("Vantrel.ini"), section, key)` (or
// `SettingValue`), which goes through the layers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct SettingsLayer {
  enum class State {
    Absent,      // nothing set there
    Read,        // `text` holds its settings
    Unreadable,  // there, but what it sets cannot be known (`problem`)
    Ignored,     // there, but not the administrators' own (`problem`): nothing of it counts
  };
  std::string name;  // the file's path or the key, as the log names it
  State state = State::Absent;
  std::string text;  // in the syntax of Vantrel.ini
  std::string problem;
  bool policy = false;  // an administrators' source above the file
};

// The path of Vantrel.ini beside the executable, the lowest layer.
std::string SettingsFilePath();

// The layers, highest first, the file last; read once, at the first ask.
const std::vector<SettingsLayer>& SettingsLayers();

// The layer whose text holds [section] (compared without regard to ASCII case); nullptr when none
// does. Of the service's layers, or of those given.
const SettingsLayer* LayerOfSection(std::string_view section);
const SettingsLayer* LayerOfSection(const std::vector<SettingsLayer>& layers, std::string_view section);

// The value of `key` in `section` of the layer that holds the section; nothing when absent there.
std::optional<std::string> SettingValue(std::string_view section, std::string_view key);

// One line per layer for the log at start: which sections it gives, which of its sections a higher
// one hides, or why nothing of it counts.
std::vector<std::string> DescribeSettingsLayers(const std::vector<SettingsLayer>& layers);

// Writes those lines into the log, tagged "settings".
void LogSettingsLayers();

}  // namespace vantrel
