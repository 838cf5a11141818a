#pragma once

namespace vantrel::screen {

// The accepting thread calls this for every client on a "/pc" path, once it has become the
// "/pc" client and its receiving thread runs: measures the extended screen afresh and opens the
// pad, telling the page when the pad cannot be reached.
void OnPcClientConnected();

}  // namespace vantrel::screen
