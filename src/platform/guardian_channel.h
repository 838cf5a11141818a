#pragma once
// The service's end of the channel its guardian hands it at start (platform/service_control.h
// names the variable and the lines). A service started by hand has none, and then nothing here
// does anything.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::platform {

// Takes the channel the environment names, when the guardian started this process: the variable
// is removed and the channel kept from the process's own children (the desktop companion, device
// hosts), so it ends with this process. False without one.
bool TakeGuardianChannel();

// Reads the next line, without its end; blocks. False once the channel has ended (the guardian is
// gone) or there is none. One reading thread.
bool ReadGuardianLine(std::string& line);

// Writes one whole line; any thread, one line at a time. Nothing without a channel.
void WriteGuardianLine(std::string_view line);

namespace guardian_channel_detail {

// The system's side, one implementation per platform.
bool Take();
// Up to `size` bytes; 0 at the end or on a failure.
std::size_t ReadSome(char* buffer, std::size_t size);
// The whole text, or false.
bool WriteAll(std::string_view text);

}  // namespace guardian_channel_detail

}  // namespace vantrel::platform
