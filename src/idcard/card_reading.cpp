#include "idcard/card_reading.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/messages.h"
#include "idcard/card_photo.h"
#include "idcard/card_record.h"
#include "platform/codepage.h"

namespace vantrel::idcard {
namespace {

constexpr int kFieldBufferSize = 128;
constexpr int kModuleIdBufferSize = 64;

// A field buffer zeroed before every call; the value ends at the first NUL, at most 127 bytes.
class FieldBuffer {
 public:
  std::string_view Fetch(ReaderApi::FieldOperation operation) {
    bytes_.fill('\0');
    operation(bytes_.data(), kFieldBufferSize);
    return {bytes_.data(), strnlen(bytes_.data(), kFieldBufferSize - 1)};
  }

 private:
  std::array<char, kFieldBufferSize> bytes_{};
};

struct FieldRow {
  const char* key;
  ReaderApi::FieldOperation ReaderApi::*operation;
};

// The record's text fields in order; the photo closes the record.
constexpr FieldRow kFieldRows[] = {
    {"name", &ReaderApi::CardName},          {"sex", &ReaderApi::CardSex},
    {"birthdate", &ReaderApi::CardBirthDate}, {"address", &ReaderApi::CardAddress},
    {"idnum", &ReaderApi::CardIdNumber},     {"issue", &ReaderApi::CardIssue},
    {"effecte", &ReaderApi::CardValidFrom},  {"expired", &ReaderApi::CardValidUntil},
    {"nation", &ReaderApi::CardNation},
};

bool CardWasRead(int code) { return code == 1 || code == 3; }

// Once the library has been asked for the photo, the attempt removes it on every way out: sent,
// dropped or failed, the holder's photo does not stay on the disk.
class PhotoRemoval {
 public:
  PhotoRemoval() = default;
  PhotoRemoval(const PhotoRemoval&) = delete;
  PhotoRemoval& operator=(const PhotoRemoval&) = delete;
  ~PhotoRemoval() { Now(); }
  void Now() {
    if (done_) return;
    done_ = true;
    RemoveCardPhoto();
  }

 private:
  bool done_ = false;
};

}  // namespace

int OpenCardReader(const ReaderApi* api) {
  if (api == nullptr || api->ReaderOpen() <= 0) return -1;
  std::array<char, kModuleIdBufferSize> module_id{};
  api->ReaderModuleId(module_id.data());  // the identifier is not used
  return 0;
}

static_assert(std::size(kFieldRows) == AttemptReading::kFieldCount);

AttemptReading RunCardAttempt(const ReaderApi& api) {
  AttemptReading reading;
  FieldBuffer buffer;
  api.CardPrepare();
  reading.code = api.CardRead(1);
  // Every attempt asks for the name, whatever the code: the reader library is driven that way.
  buffer.Fetch(api.CardName);
  if (!CardWasRead(reading.code) && reading.code != 2) return reading;
  reading.photo_asked = true;
  reading.photo_ready = api.CardPhoto() == 1;
  if (reading.code == 2) return reading;
  std::size_t index = 0;
  for (const auto& row : kFieldRows) reading.fields[index++] = std::string(buffer.Fetch(api.*row.operation));
  return reading;
}

ReadResult FinishCardAttempt(const AttemptReading& reading, const CardMessageSink& send,
                             const std::function<void()>& close_reader) {
  if (!reading.photo_asked) return ReadResult::NoCard;
  PhotoRemoval removal;
  if (!CardWasRead(reading.code)) return ReadResult::NoCard;

  CardRecord record;
  std::size_t index = 0;
  for (const auto& row : kFieldRows) record.AddField(row.key, reading.fields[index++]);
  if (!reading.photo_ready) return ReadResult::Finished;

  const std::optional<std::string> photo = ReadCardPhoto();
  removal.Now();  // before the record goes out, so the page never finds it still there
  if (!photo) return ReadResult::Finished;
  std::string message;
  try {
    message = platform::AnsiToUtf8(CardInfoMessage(std::move(record).ClosedWithPhoto(*photo)));
  } catch (const std::bad_alloc&) {
    // A photo that could be read can still be too big for its message (a third larger, and
    // copied on the way) in a 32-bit process: that ends as a failed read does.
    WriteLog(kTagFileError, "new failed");
    return ReadResult::Finished;
  }
  send(message);
  close_reader();
  return ReadResult::Finished;
}

ReadResult ReadIdCard(const ReaderApi& api, const CardMessageSink& send) {
  return FinishCardAttempt(RunCardAttempt(api), send, [&api] { api.ReaderClose(); });
}

}  // namespace vantrel::idcard
