#pragma once
// The card reader's calls as they travel to its device host:
//   Open:        reply i32 result (0 connected, -1 not, also without a complete library)
//   ReadAttempt: reply i32 code, i32 photo asked, i32 photo ready, then the nine fields as bytes
//   Close:       reply i32 ReaderClose's result (-1 without a library)
#include <cstdint>

namespace vantrel::idcard {

enum class CardCall : std::uint16_t { Open = 1, ReadAttempt, Close };

}  // namespace vantrel::idcard
