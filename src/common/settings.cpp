/*
 * Decides which settings count when several sources may set them. ReadLayers gathers the policy
 * sources, then the file beside the executable, into one list that SettingsLayers keeps for the
 * life of the process. Lookups walk that list from the top and stop at the first readable layer
 * that holds the section, so the order of the list is the order of rank. The description for the
 * log runs the same search, so it names the layer the lookups use.
 */
#include "common/settings.h"

#include "common/ini_value.h"
#include "common/log.h"
#include "common/log_text.h"
#include "common/paths.h"
#include "platform/files.h"
#include "platform/policy_settings.h"
#include "platform/regular_file.h"
#include "platform/system_error.h"

namespace vantrel {
namespace {

// Absent leaves the switch and shares the last return, so a value outside the enum counts as
// absent too.
SettingsLayer::State StateOf(platform::PolicySettings::State state) {
  switch (state) {
    case platform::PolicySettings::State::Read:
      return SettingsLayer::State::Read;
    case platform::PolicySettings::State::Unreadable:
      return SettingsLayer::State::Unreadable;
    case platform::PolicySettings::State::Ignored:
      return SettingsLayer::State::Ignored;
    case platform::PolicySettings::State::Absent:
      break;
  }
  return SettingsLayer::State::Absent;
}

SettingsLayer FileLayer() {
  SettingsLayer file;
  file.name = SettingsFilePath();
  // A missing file is an ordinary case and keeps the default state Absent; Unreadable is for one
  // that is there but fails to read.
  if (!platform::PathExists(file.name)) return file;
  // Written by hand, so far below 1 MiB; a FIFO or a device in its place must not hold the start.
  const platform::FileReadResult read = platform::ReadRegularFile(file.name, 1024 * 1024, file.text);
  if (read.outcome != platform::FileReadResult::Ok) {
    file.state = SettingsLayer::State::Unreadable;
    // The path is looked at again only to word the problem; the state is Unreadable whichever text
    // is chosen.
    file.problem = platform::StampOf(file.name).kind == platform::FileStamp::NotRegularFile ? "not a plain file"
                   : read.outcome == platform::FileReadResult::NoMemory                ? "not enough memory"
                                                                                       : platform::SystemErrorText(read.system_error);
    file.text.clear();
    return file;
  }
  file.state = SettingsLayer::State::Read;
  return file;
}

std::vector<SettingsLayer> ReadLayers() {
  std::vector<SettingsLayer> layers;
  for (platform::PolicySettings& source : platform::ReadPolicySettings()) {
    layers.push_back(SettingsLayer{std::move(source.name), StateOf(source.state), std::move(source.text),
                                   std::move(source.problem), true});
  }
  layers.push_back(FileLayer());
  return layers;
}

std::string SectionList(const std::vector<std::string>& sections) {
  std::string list;
  for (const std::string& section : sections) list += (list.empty() ? "[" : ", [") + Printable(section) + "]";
  return list;
}

}  // namespace

std::string SettingsFilePath() { return BesideExecutable("Vantrel.ini"); }

const std::vector<SettingsLayer>& SettingsLayers() {
  // Built once, even when several threads ask first together; a later edit of a source takes
  // effect only after a restart.
  static const std::vector<SettingsLayer> layers = ReadLayers();
  return layers;
}

const SettingsLayer* LayerOfSection(std::string_view section) { return LayerOfSection(SettingsLayers(), section); }

const SettingsLayer* LayerOfSection(const std::vector<SettingsLayer>& layers, std::string_view section) {
  for (const SettingsLayer& layer : layers) {
    if (layer.state == SettingsLayer::State::Read && IniHasSection(layer.text, section)) return &layer;
  }
  return nullptr;
}

std::optional<std::string> SettingValue(std::string_view section, std::string_view key) {
  const SettingsLayer* layer = LayerOfSection(section);
  // With [A] x=1 in a higher layer and [A] y=2 in the file, asking for y gives nothing: the search
  // picks a layer by section, never by key.
  return layer ? IniValue(layer->text, section, key) : std::nullopt;
}

std::vector<std::string> DescribeSettingsLayers(const std::vector<SettingsLayer>& layers) {
  std::vector<std::string> lines;
  for (const SettingsLayer& layer : layers) {
    switch (layer.state) {
      case SettingsLayer::State::Absent:
        lines.push_back(layer.name + ": not there");
        continue;
      case SettingsLayer::State::Unreadable:
        lines.push_back(layer.name + ": cannot be read (" + layer.problem + ")" +
                        (layer.policy ? "; pages not listed by a readable source are refused" : ""));
        continue;
      case SettingsLayer::State::Ignored:
        lines.push_back(layer.name + ": ignored, " + layer.problem);
        continue;
      case SettingsLayer::State::Read:
        break;
    }
    std::vector<std::string> given, hidden;
    for (std::string& section : IniSections(layer.text)) {
      // Compared by address, so `layer` must stay a reference into `layers`; a copy would never
      // equal the winner, and its sections would all be listed as hidden.
      const SettingsLayer* winner = LayerOfSection(layers, section);
      (winner == &layer ? given : hidden).push_back(std::move(section));
    }
    std::string line = layer.name + ": " + (given.empty() ? "gives no section" : "gives " + SectionList(given));
    for (const std::string& section : hidden) {
      line += "; [" + Printable(section) + "] is set by " + LayerOfSection(layers, section)->name + " instead";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void LogSettingsLayers() {
  for (const std::string& line : DescribeSettingsLayers(SettingsLayers())) WriteReservedLog("settings", line);
}

}  // namespace vantrel
