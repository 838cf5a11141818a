/*
 * Looks up the card reader library's operations one by one, casts each to its slot's type, and
 * hands back either a full table or an empty one. Ordinal and name go along with every lookup, so
 * one list serves both kinds of export.
 */
#include "idcard/reader_api.h"

namespace vantrel::idcard {
namespace {

// Assigns an untyped export to a typed slot.
template <typename Slot>
bool Bind(platform::LibraryHandle library, int ordinal, const char* name, Slot& slot) {
  // The cast is unchecked: a slot declared with the wrong signature still compiles and goes wrong
  // only when called.
  slot = reinterpret_cast<Slot>(platform::FindExportByOrdinal(library, ordinal, name));
  return slot != nullptr;
}

}  // namespace

bool BindReaderApi(platform::LibraryHandle library, ReaderApi& api) {
  ReaderApi bound;
  // The chain stops at the first operation not found, leaving the later slots null.
  const bool complete = Bind(library, 2, "ReaderOpen", bound.ReaderOpen) &&
                        Bind(library, 6, "ReaderModuleId", bound.ReaderModuleId) &&
                        Bind(library, 4, "CardPrepare", bound.CardPrepare) &&
                        Bind(library, 5, "CardRead", bound.CardRead) &&
                        Bind(library, 40, "CardName", bound.CardName) &&
                        Bind(library, 23, "CardSex", bound.CardSex) &&
                        Bind(library, 26, "CardBirthDate", bound.CardBirthDate) &&
                        Bind(library, 30, "CardAddress", bound.CardAddress) &&
                        Bind(library, 31, "CardIdNumber", bound.CardIdNumber) &&
                        Bind(library, 32, "CardIssue", bound.CardIssue) &&
                        Bind(library, 33, "CardValidFrom", bound.CardValidFrom) &&
                        Bind(library, 34, "CardValidUntil", bound.CardValidUntil) &&
                        Bind(library, 39, "CardNation", bound.CardNation) &&
                        Bind(library, 49, "CardPhoto", bound.CardPhoto) &&
                        Bind(library, 3, "ReaderClose", bound.ReaderClose);
  // A failed bind also wipes whatever table the caller passed in.
  api = complete ? bound : ReaderApi{};
  return complete;
}

}  // namespace vantrel::idcard
