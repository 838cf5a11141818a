// Our virtual identity card reader: the fifteen operations of the reader library over the state
// of virtual_reader.h (a connected reader with the sample card on it unless told otherwise).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/crash_on_call.h"
#include "host.h"
#include "platform/callconv.h"
#include "sample_card.h"
#include "virtual_reader.h"

#if defined(_WIN32)
#define TERMB_EXPORT  // exported by ordinal only, through termb.def
#else
#define TERMB_EXPORT __attribute__((visibility("default")))
#endif

namespace termb_virtual {
namespace {

// Copies the field's text, in the ANSI code page, into the caller's buffer, NUL-terminated.
int CopyField(std::string_view key, char* buffer, int size) {
  const std::string ansi = Utf8ToAnsi(VirtualReader::Instance().Field(key));
  if (buffer == nullptr || size <= 0) return 0;
  const std::size_t length = std::min(ansi.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, ansi.data(), length);
  buffer[length] = '\0';
  return 1;
}

void WritePhoto(std::string_view bytes) {
  std::ofstream file(PhotoPath(), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from one position to the next, so a lost or moved byte shows.
std::string PatternBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

int TakePhoto() {
  const PhotoPlan plan = VirtualReader::Instance().Photo();
  switch (plan.kind) {
    case PhotoPlan::Sample:
      WritePhoto(SamplePhoto());
      return 1;
    case PhotoPlan::Size:
      WritePhoto(PatternBytes(plan.size));
      return 1;
    case PhotoPlan::Missing:
      std::remove(PhotoPath().c_str());
      return 1;
    case PhotoPlan::Fail:
      break;
  }
  return 0;
}

}  // namespace
}  // namespace termb_virtual

using termb_virtual::VirtualReader;

namespace {

// A test names the operation that faults in VANTREL_VIRTUAL_CARD_CRASH_ON, the one that never
// returns in VANTREL_VIRTUAL_CARD_HANG_ON.
void CrashIfAsked(const char* operation) {
  virtual_common::CrashIfNamed("VANTREL_VIRTUAL_CARD_CRASH_ON", operation);
  virtual_common::HangIfNamed("VANTREL_VIRTUAL_CARD_HANG_ON", operation);
}

}  // namespace

extern "C" {

TERMB_EXPORT int VANTREL_STDCALL ReaderOpen() {
  CrashIfAsked("ReaderOpen");
  return VirtualReader::Instance().Open();
}

TERMB_EXPORT int VANTREL_STDCALL ReaderClose() {
  CrashIfAsked("ReaderClose");
  VirtualReader::Instance().Note("close");
  return 1;
}

TERMB_EXPORT int VANTREL_STDCALL ReaderModuleId(char* buffer) {
  CrashIfAsked("ReaderModuleId");
  VirtualReader::Instance().Note("moduleid");
  if (buffer != nullptr) std::snprintf(buffer, 64, "%s", "VIRTUAL-SAM-0000001");
  return 1;
}

TERMB_EXPORT int VANTREL_STDCALL CardPrepare() {
  CrashIfAsked("CardPrepare");
  VirtualReader::Instance().Note("prepare");
  return 1;
}

TERMB_EXPORT int VANTREL_STDCALL CardRead(int) {
  CrashIfAsked("CardRead");
  return VirtualReader::Instance().Read();
}

TERMB_EXPORT int VANTREL_STDCALL CardName(char* buffer, int size) {
  CrashIfAsked("CardName");
  return termb_virtual::CopyField("name", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardSex(char* buffer, int size) {
  CrashIfAsked("CardSex");
  return termb_virtual::CopyField("sex", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardBirthDate(char* buffer, int size) {
  CrashIfAsked("CardBirthDate");
  return termb_virtual::CopyField("birthdate", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardAddress(char* buffer, int size) {
  CrashIfAsked("CardAddress");
  return termb_virtual::CopyField("address", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardIdNumber(char* buffer, int size) {
  CrashIfAsked("CardIdNumber");
  return termb_virtual::CopyField("idnum", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardIssue(char* buffer, int size) {
  CrashIfAsked("CardIssue");
  return termb_virtual::CopyField("issue", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardValidFrom(char* buffer, int size) {
  CrashIfAsked("CardValidFrom");
  return termb_virtual::CopyField("effecte", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardValidUntil(char* buffer, int size) {
  CrashIfAsked("CardValidUntil");
  return termb_virtual::CopyField("expired", buffer, size);
}
TERMB_EXPORT int VANTREL_STDCALL CardNation(char* buffer, int size) {
  CrashIfAsked("CardNation");
  return termb_virtual::CopyField("nation", buffer, size);
}

TERMB_EXPORT int VANTREL_STDCALL CardPhoto() {
  CrashIfAsked("CardPhoto");
  return termb_virtual::TakePhoto();
}

}  // extern "C"
