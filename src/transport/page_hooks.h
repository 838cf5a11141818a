#pragma once
// What the service does with its pages, handed to the transport by start-up. The transport reads,
// files and closes clients; what a message means, and what a page leaves behind on the screen and
// the pad, it knows only through these.
#include <functional>
#include <string>

namespace vantrel::transport {

struct PageHooks {
  // Runs one message of a page (its text in the ANSI code page, already logged) on the page's
  // receiving thread, which reads the page's next message once this returns. `page_gone` is true
  // once the page has left; a command that waits asks it now and then.
  std::function<void(const std::string& text, const std::function<bool()>& page_gone)> message;
  // Runs for a client on a "/pc" path, once it holds that role, on its receiving thread before
  // any of its messages.
  std::function<void()> pc_connected;
  // The page and pad steps of a goodbye, run before the clients filed up to it are closed; left
  // out when a page filed later is there, as the page and pad are then its own.
  std::function<void()> goodbye;
};

}  // namespace vantrel::transport
