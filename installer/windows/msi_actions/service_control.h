// What the MSI's actions do to the installed service: end the running one (its guardian first,
// then the service through its exit request: the service's own control code, which the setup runs
// through the guardian's "/stop"), start the installed one under its guardian and wait until it
// answers on its port.
#pragma once

#include <functional>
#include <string>

#include "platform/service_control.h"

namespace msi_actions {

// A line for the installer's log.
using LogLine = std::function<void(const std::wstring&)>;

inline constexpr unsigned short kServicePort = vantrel::service_control::kServicePort;

// vantrel::service_control::EndRunningGuardian and EndRunningService, with their lines in the
// installer's log.
void EndRunningGuardian(const LogLine& log);
bool EndRunningService(const LogLine& log);

// Whether another program holds the port: 127.0.0.1:12001 cannot be bound as the service binds it.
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
