#include "camera/frame_stream.h"

#include "camera/capture.h"
#include "common/outbound.h"

namespace vantrel::camera {

void OnFrameTimer() { TheCamera().Tick(&vantrel::SendToPc); }

}  // namespace vantrel::camera
