#pragma once
// What the service does with its pages, handed to the transport by start-up. The transport reads,
// files and closes clients; which pages may connect, what a plain HTTP request is answered, what a
// message means, and what a page leaves behind on the screen and the pad, it knows only through
// these.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/http_head.h"

namespace vantrel::transport {

// What the transport tells the admission of pages about a page that asks to connect.
struct PageRequest {
  std::optional<std::string> origin_header;  // nullopt without an Origin header
  bool pc = false;
  bool sign = false;
  // For a "/sign" request: the origin the connected "/pc" page was admitted with.
  std::optional<std::string> pc_origin;
};

// How far the goodbye of a "/sign" page reaches.
enum class GoodbyeReach {
  Session,        // the whole session: the page and pad steps, then the clients filed with it
  OwnConnection,  // its own connection only: a page that is not the one shown on the pad's screen
};

struct PageHooks {
  // Whether the page may connect: the origin it is admitted with (empty without an Origin header),
  // or nullopt when it is refused (the hook logs why). May wait for the user's answer, on the
  // page's handshake thread. Without this hook every page is admitted.
  std::function<std::optional<std::string>(const PageRequest& request)> admit;
  // For a page admitted on "/sign" alone, with its request target and the origin it was admitted
  // with: how far its goodbye reaches, or nullopt when it is refused after all (the hook logs why).
  // Without this hook every "/sign" page's goodbye ends the session.
  std::function<std::optional<GoodbyeReach>(std::string_view target, const std::string& origin)> sign_goodbye;
  // The whole answer to a plain HTTP request (one that asks for no WebSocket) on the same port;
  // the connection is closed after it. Without this hook such a request is closed unanswered.
  std::function<std::string(const RequestHead& head)> answer_http;

  // Logs and runs one message of a page (its text in the ANSI code page) on the page's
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
