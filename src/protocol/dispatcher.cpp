/*
 * Turns a page's text into a call of one function from a fixed table. HandlePageMessage logs the
 * text, answers one without a colon, and passes it to SplitMessage, which cuts it into name and
 * argument for DispatchCommand. Each step runs synchronously on the caller's thread, so a slow
 * command holds up its caller. The table is constant, so calls share no state here.
 */
#include "protocol/dispatcher.h"

#include <array>
#include <string_view>

#include "common/log.h"
#include "common/messages.h"
#include "common/outbound.h"
#include "crash/crash.h"
#include "protocol/camera_commands.h"
#include "protocol/card_command.h"
#include "protocol/command_log.h"
#include "protocol/pad_commands.h"
#include "protocol/split_message.h"
#include "protocol/version_command.h"

namespace vantrel::protocol {
namespace {

// One signature for all commands: the lambdas in the table drop the argument or context their
// command does not take, and capture nothing, so they convert to plain function pointers.
struct Command {
  std::string_view name;
  void (*run)(const std::string& argument, const CommandContext& context);
};

// Compared in this order; names match exactly, case and length included.
constexpr std::array<Command, 17> kCommands{{
    {"PiboExtendUrl", [](const std::string& a, const CommandContext&) { PiboExtendUrl(a); }},
    {"PiboCloseUrl", [](const std::string&, const CommandContext&) { PiboCloseUrl(); }},
    {"PiboRegisterBtn", [](const std::string& a, const CommandContext&) { PiboRegisterBtn(a); }},
    {"PiboStartSign", [](const std::string& a, const CommandContext&) { PiboStartSign(a); }},
    {"PiboCloseSign", [](const std::string&, const CommandContext&) { PiboCloseSign(); }},
    {"PiboStartFinger", [](const std::string& a, const CommandContext&) { PiboStartFinger(a); }},
    {"PiboStartFingerOnly", [](const std::string& a, const CommandContext&) { PiboStartFingerOnly(a); }},
    {"PiboSetTitle", [](const std::string& a, const CommandContext&) { PiboSetTitle(a); }},
    {"PiboMouseEnable", [](const std::string& a, const CommandContext&) { PiboMouseEnable(a); }},
    {"PiboOpenCamera", [](const std::string&, const CommandContext&) { PiboOpenCamera(); }},
    {"PiboGetResolution", [](const std::string&, const CommandContext&) { PiboGetResolution(); }},
    {"PiboSetResolution", [](const std::string& a, const CommandContext&) { PiboSetResolution(a); }},
    {"PiboSetLRMirror", [](const std::string&, const CommandContext&) { PiboSetLRMirror(); }},
    {"PiboTakePhoto", [](const std::string&, const CommandContext&) { PiboTakePhoto(); }},
    {"PiboCloseCamera", [](const std::string&, const CommandContext&) { PiboCloseCamera(); }},
    {"PiboReadIDCard", [](const std::string&, const CommandContext& c) { PiboReadIDCard(c); }},
    {"VantrelVersion", [](const std::string&, const CommandContext&) { VantrelVersion(); }},
}};

}  // namespace

// Scans the table DispatchCommand runs from, so the two cannot disagree about which names exist.
bool IsCommandName(std::string_view name) {
  for (const Command& entry : kCommands) {
    if (name == entry.name) return true;
  }
  return false;
}

void DispatchCommand(const std::string& command, const std::string& argument, const CommandContext& context) {
  for (const Command& entry : kCommands) {
    if (command == entry.name) {
      // A named local, so it lives until run returns. The name views a string literal, so data()
      // is NUL-terminated.
      const crash::CommandInProgress in_progress(entry.name.data());  // named by a crash report
      entry.run(argument, context);
      return;
    }
  }
}

void HandlePageMessage(const std::string& text, const std::function<bool()>& page_gone) {
  LogReceivedCommand(text, CommandArgumentsLogged());
  // A text such as "hello" gets this reply, then is cut to an empty name, which matches no entry.
  // With a colon there is no test reply, even for an unknown command.
  if (text.find(':') == std::string::npos) SendToPc(kTestReply);
  SplitMessage(text, CommandContext{page_gone});
}

// For example, {"a":"PiboSetTitle","b":"x"} runs PiboSetTitle with the argument x.
void SplitMessage(const std::string& text, const CommandContext& context) {
  const CommandText cut = CutCommand(text);
  DispatchCommand(cut.command, cut.argument, context);
}

}  // namespace vantrel::protocol
