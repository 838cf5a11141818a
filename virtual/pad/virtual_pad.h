#pragma once
// The virtual pad: a device that completes signing and fingerprint capture on its own after a
// short delay (VANTREL_VIRTUAL_PAD_DELAY_MS, 1500 ms unless set; negative: only when told), and
// that a developer or a test drives over the loopback control port VANTREL_VIRTUAL_PAD_PORT.
// Like a real pad library it reports through the callback registered last, from a thread of its
// own. See README.md beside this file for the control commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/callconv.h"

namespace pad_virtual {

using EventCallback = std::int32_t(VANTREL_STDCALL*)(std::int32_t code);

// Notes one call the library got, as a line the control port's "calls" reads back. Texts in it
// are quoted by virtual_common::Quote, so code pages can be checked exactly.
void RecordCall(std::string_view line);

int OpenDevice();
void CloseDevice();
void CloseWindow();
void RegisterCallback(EventCallback callback);
void StartSigning(const std::string& sign_path);
void StartFingerprint(const std::string& finger_path, const std::string& sign_f_path);

// Runs one control command line and returns the reply (one or more lines, each ended by "\n").
std::string RunControlCommand(std::string_view line);

}  // namespace pad_virtual
