#include "camera/frame_stream.h"

#include "camera/capture.h"
#include "transport/outbound.h"

namespace vantrel::camera {

void OnFrameTimer() { TheCamera().Tick(&transport::SendToPc); }

}  // namespace vantrel::camera
