#include "sample_card.h"

namespace termb_virtual {
namespace {

struct SampleText {
  std::string_view key;
  std::string_view utf8;
};

// An invented holder; the texts take the forms a resident card gives.
constexpr SampleText kSampleCard[] = {
    {"name", "王小明"},
    {"sex", "男"},
    {"birthdate", "19880512"},
    {"address", "北京市东城区景山前街4号"},
    {"idnum", "110101198805120019"},
    {"issue", "北京市公安局东城分局"},
    {"effecte", "20180601"},
    {"expired", "20380601"},
    {"nation", "汉"},
};

}  // namespace

std::string_view SampleField(std::string_view key) {
  for (const auto& field : kSampleCard) {
    if (field.key == key) return field.utf8;
  }
  return {};
}

}  // namespace termb_virtual
