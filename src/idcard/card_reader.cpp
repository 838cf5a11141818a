#include "idcard/card_reader.h"

#include <mutex>

#include "common/outbound.h"
#include "common/paths.h"
#include "platform/dynlib.h"

namespace vantrel::idcard {
namespace {

// The reader library, bound once it has been found complete; never unloaded.
struct LoadedReader {
  std::mutex lock;
  ReaderApi api;
  bool bound = false;
};

LoadedReader& Reader() {
  static LoadedReader reader;
  return reader;
}

const ReaderApi* BoundReaderApi() {
  LoadedReader& reader = Reader();
  std::lock_guard guard(reader.lock);
  if (!reader.bound) {
    const platform::LibraryHandle library = platform::LoadLibraryAt(BesideExecutable(platform::LibraryFileName("termb")));
    if (library == nullptr) return nullptr;
    reader.bound = BindReaderApi(library, reader.api);
    if (!reader.bound) {
      platform::ReleaseLibrary(library);
      return nullptr;
    }
  }
  return &reader.api;
}

}  // namespace

int OpenCardReader() { return OpenCardReader(BoundReaderApi()); }

ReadResult ReadIdCard() {
  const ReaderApi* api = BoundReaderApi();
  if (api == nullptr) return ReadResult::Finished;  // only reached without a successful open
  return ReadIdCard(*api, &vantrel::SendToPc);
}

}  // namespace vantrel::idcard
