#include "common/crash_on_call.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace virtual_common {
namespace {

// Read through a volatile variable, so the compiler can neither see the null nor turn the write
// into a trap instruction of its own: the fault is a real invalid memory access.
int* volatile g_nowhere = nullptr;

constexpr const char kOnce[] = "/once";

// Whether the variable names this function: "NAME" every time, "NAME/once" the first time only
// in this folder (the mark it leaves, "virtual-failed-NAME", lasts beyond the process, so a
// library loaded again in a fresh process works).
bool Chosen(const char* variable, const char* function) {
  const char* chosen = std::getenv(variable);
  if (!chosen) return false;
  const std::size_t length = std::strlen(function);
  if (std::strcmp(chosen, function) == 0) return true;
  if (std::strncmp(chosen, function, length) != 0 || std::strcmp(chosen + length, kOnce) != 0) return false;
  const std::string mark = std::string("virtual-failed-") + function;
  if (std::FILE* seen = std::fopen(mark.c_str(), "rb")) {
    std::fclose(seen);
    return false;
  }
  if (std::FILE* made = std::fopen(mark.c_str(), "wb")) std::fclose(made);
  return true;
}

}  // namespace

// Left out of the sanitized build's null check, which would end the process with its own report
// before the fault the service's crash handler is there to name.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("null")))
#endif
void CrashIfNamed(const char* variable, const char* function) {
  if (Chosen(variable, function)) *g_nowhere = 1;
}

void HangIfNamed(const char* variable, const char* function) {
  if (!Chosen(variable, function)) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace virtual_common
