#include "screen/pc_connection.h"

#include "pad/pad_library.h"
#include "protocol/messages.h"
#include "screen/extended_screen.h"

namespace vantrel::screen {

void OnPcClientConnected() {
  RefreshExtendedRect();
  if (pad::LoadAndOpenDevice()) return;
  protocol::SendError(protocol::kErrorDeviceConnection);
}

}  // namespace vantrel::screen
