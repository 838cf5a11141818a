#pragma once
// The question whether a web page may use the devices, asked of the user on the desktop: what the
// rules about pages (admission) need of the desktop, apart from its windows.
#include <string_view>

namespace vantrel::desktop {

// The user's answer to the question whether a web page may use the devices.
enum class PageQuestionAnswer {
  Allow,
  Block,
  Closed,    // the dialog was closed without an answer
  TimedOut,  // no answer within the wait
  NoDialog,  // this system has no dialog to ask with (Linux without a display or the desktop companion)
};

// Asks the user, in a dialog on the main thread with the buttons "Allow" and "Block", whether the
// page of `origin` (serialised, ASCII; "null" for a page opened from a file) may use the signature
// pad, the camera and the identity card reader. The calling thread waits for the answer, the
// dialog's closing or the end of `wait_ms`; the main thread goes on serving its windows meanwhile.
// The caller sees to it that one question is open at a time.
PageQuestionAnswer AskAboutPage(std::string_view origin, int wait_ms);

}  // namespace vantrel::desktop
