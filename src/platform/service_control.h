#pragma once
// How the service, its guardian and the installers speak to each other about the service's life:
// the windows they find each other by, the exit request, the guardian's channel and its lines, and
// how long each side waits for the other. Everything that stops or watches the service takes its
// words from here.
//
// The exit request is a registered window message to MainWindow, never WM_DESTROY posted from
// another process: a message of our own name reaches only a window that knows it. The service
// still takes WM_DESTROY (its tray's "Exit" as older installers send it).
#include <string>
#include <string_view>

namespace vantrel::service_control {

// The windows each side finds the other by (Windows).
inline constexpr wchar_t kServiceWindowClass[] = L"ZEKT Multi-function Service";  // MainWindow
inline constexpr wchar_t kExternWindowClass[] = L"wke";                           // ExternWindow
// The guardian's hidden window: WM_CLOSE asks the guardian to stop (and its service to exit).
inline constexpr wchar_t kGuardianWindowClass[] = L"Vantrel Guardian";

// Registered window messages to MainWindow (Windows). The exit request ends the service as the
// tray's "Exit" does; the heartbeat is answered by the window procedure with kHeartbeatAnswer, so
// an answer says the main thread's message loop runs.
inline constexpr wchar_t kExitRequestMessage[] = L"Vantrel Exit Request";
inline constexpr wchar_t kHeartbeatMessage[] = L"Vantrel Heartbeat";
inline constexpr long kHeartbeatAnswer = 0x56544C48;  // "VTLH"

// The guardian's channel to the service it started: the variable names the service's end (Linux:
// one descriptor of a socket pair, "7"; Windows: two inherited pipe handles, the one it reads and
// the one it writes, "120,124"). The service takes it at start, removes the variable, and keeps the
// channel from its own children. One line per message, in ASCII:
//   guardian -> service: "ping N"  (Linux) the event loop answers "pong N" from the main thread
//                        "hung"    the main thread has not answered: name the call in progress
//   service -> guardian: "pong N", "named" (the hang's log line is written),
//                        "exit WHY" the service ends on purpose and is not to be started again
inline constexpr char kChannelVariable[] = "VANTREL_GUARDIAN_CHANNEL";
inline constexpr std::string_view kPing = "ping ";
inline constexpr std::string_view kPong = "pong ";
inline constexpr std::string_view kHung = "hung";
inline constexpr std::string_view kNamed = "named";
inline constexpr std::string_view kExit = "exit ";
// The reasons an "exit" line gives.
inline constexpr std::string_view kExitAsked = "asked";              // "Exit", SIGTERM, the installers
inline constexpr std::string_view kExitSecondCopy = "second copy";  // the first copy runs

// The waits, in milliseconds.
inline constexpr unsigned kHeartbeatIntervalMs = 5000;  // a sign of life asked this often
inline constexpr unsigned kHeartbeatSilenceMs = 15000;  // no answer this long: the service is hung
inline constexpr unsigned kHungLineWaitMs = 2000;       // for the hang's log line before the kill
inline constexpr unsigned kServiceExitWaitMs = 10000;   // a stopped guardian waits for its service
inline constexpr unsigned kGuardianExitWaitMs = 12000;  // the installers wait for the guardian
inline constexpr unsigned kForcedEndWaitMs = 5000;      // after a forced end, for the process to go

inline constexpr unsigned short kServicePort = 12001;

#ifdef _WIN32
// A line for the caller's log (the installer's, the guardian's), in ASCII.
using ControlLog = void (*)(void* context, std::string_view line);

// Ends a running guardian of this session through WM_CLOSE to its window (it then asks its service
// to exit and waits for it, kServiceExitWaitMs), by force when it is still there after
// kGuardianExitWaitMs: it holds no file. Done first, so that it does not start the service again.
void EndRunningGuardian(ControlLog log, void* context);

// Ends a running service through the exit request, by force when it is still there after
// kServiceExitWaitMs. False only when it outlives that too.
bool EndRunningService(ControlLog log, void* context);

// Whether another program holds the service's port: 127.0.0.1:12001 cannot be bound as the
// service binds it.
bool ServicePortTaken();
#endif

}  // namespace vantrel::service_control
