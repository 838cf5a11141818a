#include "transport/client.h"

namespace vantrel::transport {

Client::Client(platform::OwnedSocket socket) : socket_(std::move(socket)) {
  platform::SetSendTimeout(socket_.get(), kSendTimeoutMs);
}

void Client::Send(Opcode opcode, std::string_view payload) {
  std::lock_guard guard(send_lock_);
  if (closed_) return;
  const std::string header = FrameHeader(opcode, payload.size());
  // Header and payload leave in one gathered send: the payload is not copied into a frame buffer,
  // and the small header does not travel as a packet of its own.
  if (!platform::SendAll(socket_.get(), header.data(), header.size(), payload.data(), payload.size())) {
    DropLocked();
  }
}

void Client::Close(std::uint16_t status) {
  std::lock_guard guard(send_lock_);
  if (closed_) return;
  const char code[2] = {static_cast<char>(status >> 8), static_cast<char>(status & 0xFF)};
  const std::string header = FrameHeader(kClose, sizeof code);
  platform::SendAll(socket_.get(), header.data(), header.size(), code, sizeof code);
  DropLocked();
}

void Client::MarkEnded() {
  std::lock_guard guard(send_lock_);
  if (!closed_) DropLocked();
}

void Client::DropLocked() {
  closed_ = true;
  platform::Shutdown(socket_.get());
}

}  // namespace vantrel::transport
