/*
 * Builds the argument list as UTF-8, program name first, from the wide command line on Windows and
 * from argv elsewhere.
 */
#include "tools/devicehost/arguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/win_text.h"
#endif

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(vantrel::platform::Narrow(wide[i], CP_UTF8));
    // One block holds the array and its strings, so one call frees both.
    LocalFree(wide);
  }
  return arguments;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}
