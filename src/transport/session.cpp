#include "transport/session.h"

#include <cstdint>

#include "common/log.h"
#include "platform/codepage.h"
#include "transport/message_assembler.h"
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

enum class Presence {
  Here,     // everything that has arrived was read, and the page has not left in it
  Left,     // closed by the service, connection ended, or a goodbye or close frame is queued
  Unknown,  // more has arrived than is looked through at once; no goodbye in what was read
};

// Reads, without waiting, what the page has sent meanwhile (the frames keep their turn) and tells
// whether it has left. What is collected is bounded: a page that sends that much while a command
// runs is not looked through further until its frames have been taken.
Presence CheckPresence(Client& client, FrameReader& reader) {
  if (client.closed()) return Presence::Left;
  char buffer[4096];
  while (reader.PendingBytes() < 2 * kMaxMessageBytes) {
    const int n = platform::Receive(client.socket(), buffer, sizeof buffer, 0);
    if (n == platform::kReceiveTimeout) return reader.LeavingQueued(&IsGoodbyePayload) ? Presence::Left : Presence::Here;
    if (n <= 0) {
      client.MarkEnded();
      return Presence::Left;
    }
    reader.Feed(buffer, static_cast<std::size_t>(n));
  }
  return reader.LeavingQueued(&IsGoodbyePayload) ? Presence::Left : Presence::Unknown;
}

// Where a page's receiving side is in its life.
enum class SessionState {
  Serving,   // the page's messages are run
  PageLeft,  // the page has left: what it queued is dropped until its connection ends
};

// One page's receiving side.
struct Session {
  Session(ClientRef c, const PageHooks& h, ClientRegistry& r) : client(std::move(c)), hooks(h), registry(r) {}

  ClientRef client;
  const PageHooks& hooks;
  ClientRegistry& registry;
  FrameReader reader{kMaxMessageBytes};
  MessageAssembler assembler{kMaxMessageBytes};
  // Asked by a command that waits: whether the page has left meanwhile.
  std::function<bool()> page_gone;
  // The latest filing at a moment the page was known to be there: its goodbye closes the clients
  // filed up to it, never a page that may have come after it left.
  std::uint64_t in_touch = 0;
  SessionState state = SessionState::Serving;
  int dropped = 0;  // messages of a page that had left
};

// Whether the page is still there to have its next message run.
bool StillThere(Session& session) {
  if (session.state == SessionState::PageLeft) return false;
  const std::uint64_t filing = session.registry.LatestFiling();
  switch (CheckPresence(*session.client, session.reader)) {
    case Presence::Left:
      session.state = SessionState::PageLeft;
      return false;
    case Presence::Here:
      session.in_touch = filing;
      return true;
    case Presence::Unknown:
      return true;
  }
  return true;
}

// What one message does: handed to the service, which logs it as its settings say.
void HandleMessage(const std::string& text, const Session& session) {
  if (session.hooks.message) session.hooks.message(text, session.page_gone);
}

// A page's goodbye: the session's clean-up, or, for a page whose goodbye reaches no further, its
// own connection closed.
void SayGoodbye(Session& session) {
  if (session.client->goodbye_ends_session()) {
    session.registry.DisconnectCleanup(session.in_touch, session.hooks.goodbye);
  } else {
    session.client->Close();
  }
}

enum class Outcome { Continue, End };

void RefuseTooLarge(Client& client) {
  WriteRepeatedLog("error: ", "message larger than " + std::to_string(kMaxMessageBytes) + " bytes refused");
  client.Close(kCloseTooBig);
}

// Ends a connection whose page broke the WebSocket rules.
void FailConnection(Client& client, std::uint16_t status, std::string_view why) {
  WriteRepeatedLog("error: ", std::string(why) + ": connection closed (" + std::to_string(status) + ")");
  client.Close(status);
}

Outcome HandleFrame(Session& session, Frame& frame) {
  Client& client = *session.client;
  switch (frame.opcode) {
    case kClose: {
      WriteRepeatedLog(kTagReceived, TextDisconnect());
      // Answered with the page's own status where that may be sent, before the clean-up closes it.
      const std::uint16_t answer = CloseAnswer(frame.payload);
      if (answer == kCloseProtocolError || answer == kCloseInvalidText) {
        WriteRepeatedLog("error: ", "close frame against the rules answered with " + std::to_string(answer));
      }
      client.Close(answer);
      SayGoodbye(session);
      return Outcome::End;
    }
    case kPing:
      client.Send(kPong, frame.payload);
      return Outcome::Continue;
    case kPong:
      return Outcome::Continue;
    default:
      break;
  }
  std::string message;
  switch (session.assembler.Add(frame, message)) {
    case MessageAssembler::Result::Partial:
      return Outcome::Continue;
    case MessageAssembler::Result::TooLarge:
      RefuseTooLarge(client);
      return Outcome::End;
    case MessageAssembler::Result::Broken:
      FailConnection(client, kCloseProtocolError, "message pieces out of order");
      return Outcome::End;
    case MessageAssembler::Result::InvalidText:
      FailConnection(client, kCloseInvalidText, "text message that is not UTF-8");
      return Outcome::End;
    case MessageAssembler::Result::Complete:
      break;
  }
  const std::string text = MessageText(message);
  if (IsGoodbye(text)) {
    WriteRepeatedLog(kTagReceived, TextDisconnect());
    SayGoodbye(session);
    return Outcome::End;
  }
  if (!StillThere(session)) {
    ++session.dropped;
    return Outcome::Continue;
  }
  HandleMessage(text, session);
  return Outcome::Continue;
}

// Takes the frames collected so far; End when the connection is to end.
Outcome HandleCollectedFrames(Session& session) {
  Frame frame;
  for (;;) {
    switch (session.reader.DecodeFrame(frame)) {
      case FrameReader::Status::Ready:
        if (HandleFrame(session, frame) == Outcome::End) return Outcome::End;
        break;
      case FrameReader::Status::NeedMore:
        return Outcome::Continue;
      case FrameReader::Status::TooLarge:
        RefuseTooLarge(*session.client);
        return Outcome::End;
      case FrameReader::Status::Broken:
        FailConnection(*session.client, kCloseProtocolError, "frame against the WebSocket rules");
        return Outcome::End;
    }
  }
}

void ReceiveUntilEnd(Session& session) {
  std::string buffer(kReceiveChunk, '\0');
  for (;;) {
    if (HandleCollectedFrames(session) == Outcome::End) return;
    // Bytes that had come while the thread was busy may hold a goodbye of any age; bytes that
    // were waited for came just now, so the page was there up to this moment.
    int n = platform::Receive(session.client->socket(), buffer.data(), kReceiveChunk, 0);
    if (n == platform::kReceiveTimeout) {
      n = platform::Receive(session.client->socket(), buffer.data(), kReceiveChunk, -1);
      if (n > 0 && session.state == SessionState::Serving) session.in_touch = session.registry.LatestFiling();
    }
    if (n <= 0) {  // the connection has ended: no log line, no clean-up
      session.client->MarkEnded();
      return;
    }
    session.reader.Feed(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

void ClientReceiveThread(ClientRef client, std::uint64_t filing, std::string early_bytes, bool pc,
                         const PageHooks& hooks, ClientRegistry& registry) {
  Session session(std::move(client), hooks, registry);
  session.in_touch = filing;
  session.reader.Feed(early_bytes.data(), early_bytes.size());
  // A command that waits asks this now and then; each answer that finds the page there moves the
  // moment it was last known to be there.
  session.page_gone = [&session] {
    const std::uint64_t filing = session.registry.LatestFiling();
    if (CheckPresence(*session.client, session.reader) != Presence::Here) return true;
    session.in_touch = filing;
    return false;
  };
  if (pc && hooks.pc_connected) hooks.pc_connected();
  ReceiveUntilEnd(session);
  if (session.dropped > 0) {
    WriteRepeatedLog("error: ", std::to_string(session.dropped) + " message(s) of a page that had left were dropped");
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
        client->Close(CloseAnswer(frame.payload));
        return;
      }
    }
    if (status == FrameReader::Status::TooLarge || status == FrameReader::Status::Broken) {
      client->Close(status == FrameReader::Status::TooLarge ? kCloseTooBig : kCloseProtocolError);
      return;
    }
    const int n = platform::Receive(client->socket(), buffer.data(), kReceiveChunk, -1);
    if (n <= 0) return;
    reader.Feed(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace vantrel::transport
