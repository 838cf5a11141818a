#include "common/outbound.h"

#include <atomic>

namespace vantrel {
namespace {

// Set at start-up, before any thread that sends; atomic so that a test may set it at any time.
std::atomic<void (*)(std::string_view)> g_to_pc{nullptr};
std::atomic<void (*)(std::string_view)> g_to_sign{nullptr};

}  // namespace

void SetOutboundSink(OutboundSink sink) {
  g_to_pc = sink.to_pc;
  g_to_sign = sink.to_sign;
}

void SendToPc(std::string_view text) {
  if (const auto send = g_to_pc.load()) send(text);
}

void SendToSign(std::string_view text) {
  if (const auto send = g_to_sign.load()) send(text);
}

}  // namespace vantrel
