#pragma once

namespace vantrel::camera {

// One FrameTimer tick on the main thread: grabs a frame and sends it to the "/pc" client, and a
// photo after it when one was asked for.
void OnFrameTimer();

}  // namespace vantrel::camera
