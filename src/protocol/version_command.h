#pragma once

namespace vantrel::protocol {

// VantrelVersion: answers the controlling page with the service's version document,
// {"typeName":"VantrelVersion","message":{"name":"Vantrel","version":...}}. A page that is already
// connected reads the version this way without a request over HTTP, which the browser might hold
// for a question to its user.
void VantrelVersion();

}  // namespace vantrel::protocol
