#pragma once
// Everything the pad reports arrives through one callback with an event code: finished
// signatures and fingerprints (delivered as Base64 images and their files deleted), cancel,
// "not signed", and presses of the buttons a page registered.
#include <cstdint>
#include <functional>
#include <string_view>

#include "pad/image_paths.h"
#include "pad/lists.h"
#include "platform/callconv.h"

namespace vantrel::pad {

// The callback handed to the pad library; may be called on any thread. Always returns 0.
std::int32_t VANTREL_STDCALL PadEventCallback(std::int32_t code);

// Where an event's texts go; PadEventCallback uses the two pages and the log.
struct PadEventOutput {
  std::function<void(std::string_view)> to_pc;
  std::function<void(std::string_view)> to_sign;
  std::function<void(std::string_view tag, std::string_view text)> log;
};

// Handles one event code with the given image paths and buttons.
void HandlePadEvent(std::int32_t code, const ImagePaths& paths, const ButtonTable& buttons,
                    const PadEventOutput& out);

// Sends the file at `path` as prefix + Base64 + "\"}" to both pages, then deletes it. On a read
// failure logs one of the "error: " texts, leaves the file in place and returns false.
bool DeliverImage(const std::string& path, std::string_view prefix, const PadEventOutput& out);

}  // namespace vantrel::pad
