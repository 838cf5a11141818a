#include "shell/port_notice.h"

#include <map>
#include <mutex>
#include <string>

#include "desktop/ui.h"

namespace vantrel {

void ShowPortNotice(std::uint16_t port, std::string_view text) {
  static std::mutex lock;
  static std::map<std::uint16_t, std::string> waiting;  // by port, so the tip's lines keep one order
  std::lock_guard guard(lock);
  if (text.empty()) {
    waiting.erase(port);
  } else {
    waiting[port] = std::string(text);
  }
  std::string status;
  for (const auto& [_, line] : waiting) status += (status.empty() ? "" : "\n") + line;
  desktop::SetTrayStatus(status);
}

}  // namespace vantrel
