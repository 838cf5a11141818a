#pragma once

namespace vantrel {

// Logs once at start-up, from a thread of its own, when no monitors can be found (a service started
// over ssh or by a remote tool without a display): the pad's screen cannot work then.
void LogWhenNoDisplay();

}  // namespace vantrel
