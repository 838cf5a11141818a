#pragma once
// Opening the pad and starting a signature or a fingerprint capture with the numbers of the last
// start list. Each may wait for the pad's library up to its call deadline, so the service runs them
// on the thread of the page that asked, never on the main thread.

namespace vantrel::pad {

// Loads the library and opens the pad, points the signature image at its file, starts signing
// and registers the event callback. Does nothing more when the pad cannot be opened.
void StartSigningOnPad();

// The same for a fingerprint capture, with both fingerprint image paths.
void StartFingerprintOnPad();

}  // namespace vantrel::pad
