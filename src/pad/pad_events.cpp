/*
 * Turns the pad's event codes into messages for the two pages. Image events read a file, wrap its
 * Base64 in one message, send it to both pages and delete the file; the others send a fixed text
 * or a button response. Paths, buttons and outputs are all passed in, so nothing here takes a lock
 * of its own.
 */
#include "pad/pad_events.h"

#include <cstdio>
#include <new>

#include "common/base64.h"
#include "common/log.h"
#include "common/messages.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace vantrel::pad {

bool DeliverImage(const std::string& path, std::string_view prefix, const PadEventOutput& out) {
  std::string bytes;
  const platform::FileReadResult read = platform::ReadWholeFile(path, bytes);
  switch (read.outcome) {
    case platform::FileReadResult::Ok:
      break;
    case platform::FileReadResult::OpenFailed: {
      char text[64];
      std::snprintf(text, sizeof text, "CreateFile failed, GetLastError:%d", read.system_error);
      out.log(kTagFileError, text);
      return false;
    }
    case platform::FileReadResult::NoMemory:
      out.log(kTagFileError, "new failed");
      return false;
    case platform::FileReadResult::ReadFailed:
      out.log(kTagFileError, "ReadFile failed");
      return false;
  }
  // The whole message is built in one buffer and goes out as one frame. A file that could be read
  // can still be too big for its message (a third larger) in a 32-bit process: that ends as a
  // failed read does.
  std::string message;
  try {
    // The division rounds down, and the 8 covers the remainder and the closing two characters: 4
    // bytes reserve 4 + 8 beyond the prefix and need 6 + 2.
    message.reserve(prefix.size() + bytes.size() / 3 * 4 + 8);
    message.append(prefix);
    AppendBase64Unpadded(message, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    message.append("\"}");
  } catch (const std::bad_alloc&) {
    out.log(kTagFileError, "new failed");
    return false;
  }
  out.to_pc(message);
  out.to_sign(message);
  // Reached only after both sends; on every failure above, the image stays on disk.
  platform::RemoveFile(path);
  return true;
}

void HandlePadEvent(std::int32_t code, const ImagePaths& paths, const ButtonTable& buttons,
                    const PadEventOutput& out) {
  switch (code) {
    case 1:
      DeliverImage(paths.sign, kSignImagePrefix, out);
      return;
    case 2:
      out.log(kTagSent, kCancelLogText);
      out.to_pc(kCancel);
      return;
    case 3:
      // Codes 1 to 6 never reach the button table, so a button registered with one of them gets no
      // response message.
      return;
    case 4:
      out.log(kTagSent, kUnSign);
      out.to_pc(platform::AnsiToUtf8(kUnSign));
      return;
    case 5:
    case 6:
      // The signF image is tried only once the finger image has gone out.
      if (DeliverImage(paths.finger, kFingerImagePrefix, out)) {
        DeliverImage(paths.sign_f, kSignFImagePrefix, out);
      }
      return;
    default: {
      const std::string response = ButtonResponse(code);
      // Logged even when no button carries the code and nothing is sent.
      out.log(kTagSent, response);
      // The loop goes on after a match: two entries with the same code send the response twice.
      for (int i = 0; i < buttons.count && i < ButtonTable::kCapacity; ++i) {
        if (buttons.entries[i].event_code != code) continue;
        out.to_pc(response);
        out.to_sign(response);
      }
      return;
    }
  }
}

}  // namespace vantrel::pad
