#pragma once
// The main thread's two windows and its message loop.
//
// MainWindow is hidden; it owns the tray icon (Windows) and FrameTimer, whose ticks run the camera
// stream. ExternWindow hosts the web page on the pad's screen; other threads reach it only by
// sending it messages, which wait until the main thread has handled them. On Linux an event loop
// stands in for both windows: it serves the same sent messages and timer ticks, and SIGINT or
// SIGTERM take the tray's "Exit" path.
#include <cstdint>
#include <string_view>

#include "desktop/page_question.h"

namespace vantrel::desktop {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

using NativeWindow = void*;
using ExternWindowProc = std::intptr_t (*)(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);
using FrameTimerHook = void (*)();
using ExitHook = void (*)();

// Window message numbers shared by both platforms.
inline constexpr unsigned kMsgDestroy = 2;       // WM_DESTROY
inline constexpr unsigned kMsgOpenUrl = 1124;
inline constexpr unsigned kMsgStartSign = 1125;
inline constexpr unsigned kMsgStartFinger = 1126;

// Registers MainWindow's class, creates and shows the window and adds the tray icon.
// `on_exit` runs on the main thread when "Exit" ends the process, just before it ends.
// False when the class cannot be registered.
bool CreateMainWindow(FrameTimerHook on_frame_timer, ExitHook on_exit);

// Registers ExternWindow's class and creates the hidden window at `at`. False when the class
// cannot be registered.
bool CreateExternWindow(ExternWindowProc procedure, Rect at);

// Runs the message loop of the main thread; returns the exit code if the loop ever ends.
int RunMessageLoop();

// Sends a message to ExternWindow and waits until the main thread has handled it. Goes nowhere
// (returns 0) while ExternWindow does not exist yet.
std::intptr_t SendToExternWindow(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

void MoveExternWindow(Rect rect);
void ShowExternWindow(bool visible);
NativeWindow ExternWindowHandle();
// Where ExternWindow is on the screen (a web view that is a window of its own is placed there).
Rect ExternWindowRect();

// Whether a window handle that a library handed back names an existing window (on Linux, where
// such handles are opaque, whether it is non-null).
bool WindowExists(NativeWindow window);

// FrameTimer on MainWindow: starting it again replaces the running timer and its interval.
void StartFrameTimer(unsigned interval_ms);
void StopFrameTimer();

// Ends the service the way the tray's "Exit" does.
void RequestExit();

// Runs `task` on the main thread when its message loop gets to it; returns at once. What the
// guardian's heartbeat needs on Linux: the answer comes from the loop itself.
void PostToMainThread(void (*task)(void* context), void* context);

// A log line, and a modal message box with the default caption when caption is empty (Windows;
// none while a box of the same caption and text is open); elsewhere a line on standard error,
// without waiting.
void ShowMessageBox(std::string_view utf8_text, std::string_view utf8_caption);

// The tray icon's tip: the service's name, and below it `utf8_status` (lines apart by '\n') while
// it is not empty, cut to what the tip can hold. Any thread. Linux shows it through the desktop
// companion's tray icon, where there is one.
void SetTrayStatus(std::string_view utf8_status);

// The tray menu's "Forget allowed pages": once the user has confirmed, `forget` runs on the main
// thread. Set before CreateMainWindow.
void SetForgetPagesHook(void (*forget)());

}  // namespace vantrel::desktop
