#pragma once
// The log's lines about connections that ended before their opening request was taken, so the log
// tells "the browser stopped it" from "the service refused it"; a crowd of them is counted, not
// listed (common/log_repeats).
#include "transport/accept_loop.h"

namespace vantrel::transport {

void NoteEndedWithoutRequest(EndedWithoutRequest why);

}  // namespace vantrel::transport
