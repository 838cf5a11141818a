// What the MSI's actions do to the installed service, in plain Windows calls: end the running one
// (its guardian first, then the service as its tray menu's "Exit" does), start the installed one
// under its guardian and wait until it answers on its port.
// The setup program does the same steps in its own script language.
#pragma once

#include <functional>
#include <string>

namespace msi_actions {

// A line for the installer's log.
using LogLine = std::function<void(const std::wstring&)>;

inline constexpr unsigned short kServicePort = 12001;

// Ends a running guardian through WM_CLOSE (it then hands its service "Exit"), by force when it is
// still there after five seconds: it holds no file. Done first, so that it does not start the service
// again once it has ended.
void EndRunningGuardian(const LogLine& log);

// Ends a running service through its "Exit" path (WM_DESTROY to MainWindow), by force when it is
// still there after ten seconds. False only when it outlives that too.
bool EndRunningService(const LogLine& log);

// Whether another program holds the port: it cannot be bound as the service binds it.
bool PortTaken();

// Starts the program at `exe_path` (the guardian, which starts the service beside it) with its folder
// as working folder. Empty when it was started, else the reason.
std::wstring LaunchService(const std::wstring& exe_path);

// Waits until the started guardian has started the service: its window is there. Empty when it is,
// else the reason (`folder` names where its log is).
std::wstring WaitForStart(const std::wstring& folder);

// Waits until the started service answers a plain request on its port with its own client script.
// Empty when it does, else the reason (`folder` names where its log is).
std::wstring WaitForAnswer(const std::wstring& folder);

}  // namespace msi_actions
