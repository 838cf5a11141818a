#include "protocol/split_message.h"

namespace vantrel::protocol {

CommandText CutCommand(std::string_view text) {
  CommandText out;
  std::string_view rest = text;
  constexpr auto npos = std::string_view::npos;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (colon == npos) break;
    rest.remove_prefix(colon + 1);

    std::size_t j = rest.find(',');
    if (j == npos) j = rest.find('}');
    if (j == npos) break;
    // The value between its quotes: drop the first character and the one in front of j.
    out.command = std::string(j <= 1 ? rest.substr(1) : rest.substr(1, j - 2));

    const std::size_t k = rest.find(':');
    if (k == npos) break;
    const std::size_t m = rest.find('}');
    const std::size_t start = k + 2;
    if (start >= rest.size()) {
      // Nothing after the ":" (or only one character, the opening quote): an empty argument.
      out.argument.clear();
    } else if (m == npos || m < k + 3) {
      out.argument = std::string(rest.substr(start));
    } else {
      out.argument = std::string(rest.substr(start, m - k - 3));
    }

    if (m == npos) break;
    rest.remove_prefix(m + 1);
  }
  return out;
}

}  // namespace vantrel::protocol
