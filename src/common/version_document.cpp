#include "common/version_document.h"

namespace vantrel {

// VANTREL_VERSION and VANTREL_BUILD_NAME come from the build (src/CMakeLists.txt); neither holds
// a character JSON would need escaped.
std::string VersionDocument() {
  return std::string("{\"name\":\"Vantrel\",\"version\":\"") + VANTREL_VERSION + "\",\"platform\":\"" +
         VANTREL_BUILD_NAME + "\",\"protocol\":" + std::to_string(kProtocolVersion) + "}";
}

}  // namespace vantrel
