#pragma once
// The card reader library's fifteen operations. termb.dll exports them by ordinal only, as 32-bit
// __stdcall functions; libtermb.so exports them by name. Texts are NUL-terminated ANSI code page.
#include "platform/callconv.h"
#include "platform/dynlib.h"

namespace vantrel::idcard {

struct ReaderApi {
  using Operation = int(VANTREL_STDCALL*)();
  using ReadOperation = int(VANTREL_STDCALL*)(int mode);
  using ModuleIdOperation = int(VANTREL_STDCALL*)(char* buffer_of_64);
  using FieldOperation = int(VANTREL_STDCALL*)(char* buffer, int size);

  Operation ReaderOpen = nullptr;         // > 0: connected and ready
  ModuleIdOperation ReaderModuleId = nullptr;
  Operation CardPrepare = nullptr;        // first call of every read attempt
  ReadOperation CardRead = nullptr;       // 1 or 3: a card was read
  FieldOperation CardName = nullptr;
  FieldOperation CardSex = nullptr;
  FieldOperation CardBirthDate = nullptr;
  FieldOperation CardAddress = nullptr;
  FieldOperation CardIdNumber = nullptr;
  FieldOperation CardIssue = nullptr;
  FieldOperation CardValidFrom = nullptr;
  FieldOperation CardValidUntil = nullptr;
  FieldOperation CardNation = nullptr;
  Operation CardPhoto = nullptr;          // 1: the photo has been written as zp.jpg
  Operation ReaderClose = nullptr;
};

// Fills every slot from a loaded library: by ordinal on Windows, by name elsewhere. False (and the
// slots left unusable) when any operation is missing.
bool BindReaderApi(platform::LibraryHandle library, ReaderApi& api);

}  // namespace vantrel::idcard
