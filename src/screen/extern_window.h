#pragma once
// ExternWindow: the window on the pad's screen that hosts the web page and starts signing and
// fingerprint capture. Its procedure runs on the main thread.
#include <cstdint>

#include "desktop/ui.h"

namespace vantrel::screen {

std::intptr_t ExternWindowProc(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

// ExtendedRect as it stands (all zero until a "/pc" client has found the pad's monitor).
desktop::Rect CurrentExtendedRect();

}  // namespace vantrel::screen
