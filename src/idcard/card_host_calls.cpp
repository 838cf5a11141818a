/*
 * Answers card calls inside the host process: ServeCardCall gets the bound library from BoundApi,
 * makes the call and returns a reply that repeats the call's number. The library path has to be
 * set before the first call, because binding loads from it.
 */
#include "idcard/card_host_calls.h"

#include <utility>

#include "idcard/card_calls.h"
#include "idcard/card_reading.h"
#include "platform/dynlib.h"

namespace vantrel::idcard {
namespace {

std::string g_library_path;
ReaderApi g_api;
bool g_bound = false;

// The library, bound once it has been found complete; never unloaded. While missing it is looked
// for anew at every call.
const ReaderApi* BoundApi() {
  if (g_bound) return &g_api;
  const platform::LibraryHandle library = platform::LoadLibraryAt(g_library_path);
  if (library == nullptr) return nullptr;
  g_bound = BindReaderApi(library, g_api);
  if (!g_bound) {
    // Released because the next call loads the library again; keeping it would add a handle at
    // each try.
    platform::ReleaseLibrary(library);
    return nullptr;
  }
  return &g_api;
}

devicehost::Message Reply(const devicehost::Message& call, std::vector<devicehost::Field> fields) {
  return {devicehost::MessageKind::Reply, call.call, std::move(fields)};
}

}  // namespace

void PrepareHostedReader(std::string library_path) { g_library_path = std::move(library_path); }

const char* CardCallName(std::uint16_t call) {
  switch (static_cast<CardCall>(call)) {
    case CardCall::Open: return "ReaderOpen";
    case CardCall::ReadAttempt: return "CardRead";
    case CardCall::Close: return "ReaderClose";
  }
  return "an unknown card call";
}

devicehost::Message ServeCardCall(const devicehost::Message& call) {
  const ReaderApi* api = BoundApi();
  switch (static_cast<CardCall>(call.call)) {
    case CardCall::Open:
      return Reply(call, {OpenCardReader(api)});
    case CardCall::ReadAttempt: {
      // With "photo asked" at 0, FinishCardAttempt reports NoCard; the fields left out here are
      // read as empty by the service.
      if (api == nullptr) return Reply(call, {0, 0, 0});
      const AttemptReading reading = RunCardAttempt(*api);
      std::vector<devicehost::Field> fields{reading.code, reading.photo_asked ? 1 : 0, reading.photo_ready ? 1 : 0};
      // These land at index 3 and up, where ReadingOf looks for them.
      for (const std::string& field : reading.fields) fields.emplace_back(field);
      return Reply(call, std::move(fields));
    }
    case CardCall::Close:
      return Reply(call, {api ? api->ReaderClose() : -1});
  }
  // Reached only by a number outside CardCall; it still gets a reply.
  return Reply(call, {-1});
}

}  // namespace vantrel::idcard
