/*
 * Sends the version document to the page, inserted unquoted so that "message" holds an object.
 */
#include "protocol/version_command.h"

#include <string>

#include "common/outbound.h"
#include "common/version_document.h"

namespace vantrel::protocol {

void VantrelVersion() {
  SendToPc(std::string(R"({"typeName":"VantrelVersion","message":)") + VersionDocument() + "}");
}

}  // namespace vantrel::protocol
