/*
 * Reads and removes the card photo, both through PhotoPath, so the file removed is the one that
 * was read.
 */
#include "idcard/card_photo.h"

#include "common/log.h"
#include "common/paths.h"
#include "platform/files.h"

namespace vantrel::idcard {
namespace {

std::string PhotoPath() { return InDataDirectory("zp.jpg"); }

}  // namespace

std::optional<std::string> ReadCardPhoto() {
  std::string bytes;
  switch (platform::ReadWholeFile(PhotoPath(), bytes).outcome) {
    case platform::FileReadResult::Ok:
      return bytes;
    case platform::FileReadResult::OpenFailed:
      WriteLog(kTagFileError, "CreateFile failed");
      break;
    case platform::FileReadResult::NoMemory:
      WriteLog(kTagFileError, "new failed");
      break;
    case platform::FileReadResult::ReadFailed:
      WriteLog(kTagFileError, "ReadFile failed");
      break;
  }
  // Every failure ends here without the bytes, and FinishCardAttempt then finishes without sending
  // a card message.
  return std::nullopt;
}

void RemoveCardPhoto() { platform::RemoveFile(PhotoPath()); }

}  // namespace vantrel::idcard
