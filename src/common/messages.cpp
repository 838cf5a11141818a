/*
 * Builds message texts by joining literal JSON pieces and payloads, and passes error texts on to
 * both the log and the page.
 */
#include "common/messages.h"

#include "common/log.h"
#include "common/outbound.h"
#include "platform/codepage.h"

namespace vantrel {

std::string TextMessage(std::string_view prefix, std::string_view payload) {
  std::string text;
  // The 2 is for the closing quote and brace, so a large payload is copied into place without a
  // second allocation.
  text.reserve(prefix.size() + payload.size() + 2);
  text.append(prefix).append(payload).append("\"}");
  return text;
}

std::string ButtonResponse(int event_code) {
  return R"({"typeName":"PiboResponse","message":")" + std::to_string(event_code) + "\"}";
}

std::string CardInfoMessage(std::string_view record) {
  std::string text = R"({"typeName":"PiboIDCardInfo","message":)";
  text.append(record).append("}");
  return text;
}

void SendError(std::string_view ansi_text) {
  WriteLog(TagFault(), ansi_text);
  SendToPc(platform::AnsiToUtf8(ansi_text));
}

}  // namespace vantrel
