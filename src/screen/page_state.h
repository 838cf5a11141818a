#pragma once
// What the commands and the disconnect clean-up know of the page on the pad's screen.

namespace vantrel::screen {

// PageShown: set by every PiboExtendUrl; taken (read and cleared) by the disconnect clean-up.
void MarkPageShown();
bool TakePageShown();

// Whether a web view was ever created since start-up (it stays so after the page is closed).
bool PageViewEverCreated();
void NotePageViewCreated();

}  // namespace vantrel::screen
