/*
 * Puts a secret mark on the address of the kit's pad page and recognises it when a request brings
 * it back. MarkIfKitSignPage rebuilds the address as the other parameters, the mark, then the
 * fragment. MarkOfSignRequest splits the request's query with the same helper and compares the
 * value with the same Secret, so a mark holds only within the process that made it. Parameters are
 * compared as raw text, without percent-decoding.
 */
#include "common/shown_sign_page.h"

#include <cstdint>
#include <random>

#include "common/text.h"

namespace vantrel {
namespace {

constexpr std::string_view kKitOrigins[] = {"http://127.0.0.1:12001", "http://localhost:12001"};
constexpr std::string_view kSignPagePath = "/sign.html";

// 128 bits from the system's source of randomness, as hexadecimal digits; made once.
const std::string& Secret() {
  static const std::string secret = [] {
    std::random_device source;
    std::string text;
    // Each word gives eight digits, highest four bits first, so four words make 32. Such digits
    // need no escaping in a query.
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t word = source();
      for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789abcdef"[(word >> shift) & 0xF];
    }
    return text;
  }();
  return secret;
}

// Calls `each` with every parameter of a query ("a=1&b" gives "a=1" and "b").
template <typename Each>
void ForEachParameter(std::string_view query, Each each) {
  // With no '&' left, substr(0, npos) hands over the whole rest and the loop ends; "a&&b" also
  // yields an empty parameter.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    each(query.substr(0, amp));
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
  }
}

std::string_view NameOf(std::string_view parameter) { return parameter.substr(0, parameter.find('=')); }

bool IsKitSignPageAddress(std::string_view address) {
  for (std::string_view origin : kKitOrigins) {
    // The length is tested first because substr would throw on an address shorter than the origin.
    // The path must match in case, the origin need not.
    if (address.size() == origin.size() + kSignPagePath.size() &&
        EqualsIgnoringCase(address.substr(0, origin.size()), origin) &&
        address.substr(origin.size()) == kSignPagePath) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string MarkIfKitSignPage(std::string_view url) {
  const std::size_t address_end = url.find_first_of("?#");
  const std::string_view address = url.substr(0, address_end);
  if (!IsKitSignPageAddress(address)) return std::string(url);
  std::string_view query, fragment;
  if (address_end != std::string_view::npos) {
    const std::string_view rest = url.substr(address_end);
    const std::size_t hash = rest.find('#');
    // For "?a=1#x" the hash is at 4, so the query is the 3 characters "a=1"; the fragment keeps
    // its '#'.
    if (rest[0] == '?') query = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
    if (hash != std::string_view::npos) fragment = rest.substr(hash);
  }
  std::string marked(address);
  marked += '?';
  ForEachParameter(query, [&](std::string_view parameter) {
    if (parameter.empty() || NameOf(parameter) == kShownMarkName) return;  // a mark of the page's own is not ours
    marked += parameter;
    marked += '&';
  });
  marked += kShownMarkName;
  marked += '=';
  marked += Secret();
  marked += fragment;
  return marked;
}

SignPageMark MarkOfSignRequest(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return SignPageMark::None;
  SignPageMark mark = SignPageMark::None;
  ForEachParameter(target.substr(question + 1), [&](std::string_view parameter) {
    // One wrong mark settles it: a right one before or after it cannot turn Forged back into
    // Shown.
    if (NameOf(parameter) != kShownMarkName || mark == SignPageMark::Forged) return;
    const std::size_t equals = parameter.find('=');
    const bool ours = equals != std::string_view::npos && parameter.substr(equals + 1) == Secret();
    mark = ours ? SignPageMark::Shown : SignPageMark::Forged;
  });
  return mark;
}

bool IsKitOrigin(std::string_view origin) {
  for (std::string_view kit : kKitOrigins) {
    if (EqualsIgnoringCase(origin, kit)) return true;
  }
  return false;
}

}  // namespace vantrel
