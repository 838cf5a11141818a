#pragma once

namespace vantrel::screen {

// Runs for every client on a "/pc" path, once it has become the "/pc" client, on its receiving
// thread before any of its messages: measures the extended screen afresh (waiting a few seconds
// at most for the display) and opens the pad, telling the page when the pad cannot be reached.
void OnPcClientConnected();

}  // namespace vantrel::screen
