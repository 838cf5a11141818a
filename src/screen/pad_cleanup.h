#pragma once

namespace vantrel::screen {

// The page and pad steps of the disconnect clean-up, run before the sockets are closed: closes
// the page on the pad's screen when one was shown, and closes the pad and releases its library
// when a start was sent.
void ClosePageAndPad();

}  // namespace vantrel::screen
