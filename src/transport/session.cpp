#include "transport/session.h"

#include <mutex>

#include "pad/pad_cleanup.h"
#include "platform/codepage.h"
#include "protocol/dispatcher.h"
#include "protocol/messages.h"
#include "shell/log.h"
#include "transport/message_assembler.h"
#include "transport/outbound.h"
#include "transport/registry.h"

namespace vantrel::transport {
namespace {

constexpr int kReceiveChunk = 16 * 1024;

// The text of a message as commands see it: its bytes up to the first zero byte, in the ANSI code
// page.
std::string MessageText(const std::string& payload) {
  return platform::Utf8ToAnsi(payload.substr(0, payload.find('\0')));
}

// Old pages say goodbye with a message whose text is 03 3F: the status 1001 ("going away", 03 E9)
// of a close frame, read as text.
bool IsGoodbye(std::string_view text) { return text == std::string_view("\x03?", 2); }
bool IsGoodbyePayload(const std::string& payload) { return IsGoodbye(MessageText(payload)); }

// Whether the page has left while one of its commands is running: a clean-up closed it, its
// connection ended, or it said goodbye, perhaps behind further commands. What has arrived is
// collected meanwhile (the frames keep their turn), up to a bound: a page that sends that much
// while its command waits no longer has the wait's attention, and the wait ends as for a page
// that left, so the service neither holds more nor goes blind to what comes after.
bool ClientGone(Client& client, FrameReader& reader) {
  if (client.closed()) return true;
  char buffer[4096];
  while (reader.PendingBytes() < 2 * kMaxMessageBytes) {
    const int n = platform::Receive(client.socket(), buffer, sizeof buffer, 0);
    if (n == platform::kReceiveTimeout) return reader.LeavingQueued(&IsGoodbyePayload);
    if (n <= 0) return true;
    reader.Feed(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// What one message does: logged, answered with the test reply when it holds no command, then run.
void HandleMessage(const std::string& text, const protocol::CommandContext& context) {
  LogReceivedMessage(text);
  if (text.find(':') == std::string::npos) SendToPc(protocol::kTestReply);
  protocol::SplitMessage(text, context);
}

enum class Outcome { Continue, End };

void RefuseTooLarge(Client& client) {
  WriteLog("error: ", "message larger than " + std::to_string(kMaxMessageBytes) + " bytes refused");
  client.Close(1009);
}

Outcome HandleFrame(Client& client, Frame& frame, MessageAssembler& assembler, const protocol::CommandContext& context) {
  switch (frame.opcode) {
    case kClose:
      WriteLog(kTagReceived, TextDisconnect());
      // Answer with the page's own status, as RFC 6455 asks, before the clean-up closes it.
      client.Close(frame.payload.size() >= 2 ? static_cast<std::uint16_t>(
                                                   (static_cast<unsigned char>(frame.payload[0]) << 8) |
                                                   static_cast<unsigned char>(frame.payload[1]))
                                             : 1000);
      DisconnectCleanup();
      return Outcome::End;
    case kPing:
      client.Send(kPong, frame.payload);
      return Outcome::Continue;
    case kPong:
      return Outcome::Continue;
    default:
      break;
  }
  // Data frames, and frames of opcodes no page uses, which are taken as whole messages.
  std::string message;
  MessageAssembler::Result assembled = MessageAssembler::Result::Complete;
  if (frame.opcode < 0x8) {
    assembled = assembler.Add(frame, message);
  } else {
    message.swap(frame.payload);
  }
  switch (assembled) {
    case MessageAssembler::Result::Partial:
      return Outcome::Continue;
    case MessageAssembler::Result::TooLarge:
      RefuseTooLarge(client);
      return Outcome::End;
    case MessageAssembler::Result::Broken:
      WriteLog("error: ", "unfinished message interrupted by another");
      client.Close(1002);
      return Outcome::End;
    case MessageAssembler::Result::Complete:
      break;
  }
  const std::string text = MessageText(message);
  if (IsGoodbye(text)) {
    WriteLog(kTagReceived, TextDisconnect());
    DisconnectCleanup();
    return Outcome::End;
  }
  HandleMessage(text, context);
  return Outcome::Continue;
}

}  // namespace

void ClientReceiveThread(ClientRef client, std::string early_bytes) {
  FrameReader reader(kMaxMessageBytes);
  reader.Feed(early_bytes.data(), early_bytes.size());
  MessageAssembler assembler(kMaxMessageBytes);
  protocol::CommandContext context;
  context.client_gone = [&client, &reader] { return ClientGone(*client, reader); };

  std::string buffer(kReceiveChunk, '\0');
  for (;;) {
    Frame frame;
    FrameReader::Status status;
    while ((status = reader.DecodeFrame(frame)) == FrameReader::Status::Ready) {
      if (HandleFrame(*client, frame, assembler, context) == Outcome::End) return;
    }
    if (status == FrameReader::Status::TooLarge) {
      RefuseTooLarge(*client);
      return;
    }
    const int n = platform::Receive(client->socket(), buffer.data(), kReceiveChunk, -1);
    if (n <= 0) return;  // the connection has ended: no log line, no clean-up
    reader.Feed(buffer.data(), static_cast<std::size_t>(n));
  }
}

void IdleClientThread(ClientRef client) {
  FrameReader reader(kMaxMessageBytes);
  std::string buffer(kReceiveChunk, '\0');
  for (;;) {
    Frame frame;
    FrameReader::Status status;
    while ((status = reader.DecodeFrame(frame)) == FrameReader::Status::Ready) {
      if (frame.opcode == kClose) {
        client->Close();
        return;
      }
    }
    if (status == FrameReader::Status::TooLarge) {
      client->Close(1009);
      return;
    }
    const int n = platform::Receive(client->socket(), buffer.data(), kReceiveChunk, -1);
    if (n <= 0) return;
    reader.Feed(buffer.data(), static_cast<std::size_t>(n));
  }
}

void DisconnectCleanup() {
  static std::mutex cleanup_lock;
  std::lock_guard guard(cleanup_lock);
  // The clients filed when the goodbye came are the ones to close: a page that connects while the
  // page and pad are being closed is a new session and stays.
  const std::vector<ClientRef> goodbye = TakeFiledClients();
  pad::ClosePageAndPad();
  for (const ClientRef& client : goodbye) client->Close();
}

}  // namespace vantrel::transport
