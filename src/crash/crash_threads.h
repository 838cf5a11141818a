#pragma once
// Room for the crash report on every thread StartDetachedThread starts: a thread whose stack has
// overflowed has none left for the handler (Linux; nothing elsewhere). InstallCrashReport gives the
// main thread its own.
namespace vantrel::crash {

// Gives each thread started from now on an alternate signal stack for as long as it runs. Once,
// at the start of main, before any thread starts.
void GiveThreadsCrashStacks();

}  // namespace vantrel::crash
