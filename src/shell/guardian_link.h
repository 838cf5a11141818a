#pragma once
// The service's side of its guardian's channel (platform/service_control.h): the heartbeat's
// answer from the main thread's loop, the line that names the call in progress when the main
// thread has stopped answering, and the word that an end is on purpose.
#include <string_view>

namespace vantrel {

// Takes the channel the guardian handed this process, if any. First thing at start, so that even
// a second copy that ends at once can say why.
void TakeGuardianLink();

// Starts the thread that reads the guardian's lines. On the main thread (it is the one the
// heartbeat watches), once the log is open and MainWindow made.
void StartGuardianLink();

// Tells the guardian that the service ends on purpose and is not to be started again (`why`:
// service_control::kExitAsked or kExitSecondCopy). Nothing without a guardian.
void TellGuardianOrderedEnd(std::string_view why);

}  // namespace vantrel
