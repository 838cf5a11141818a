#include "common/crash_on_call.h"

#include <atomic>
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
// A depth the recursion below never reaches, unknown to the compiler.
volatile int g_no_depth = -1;
// Written by a wait that spins, so the compiler keeps the loop.
volatile int g_spin = 0;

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

// Left out of the sanitized build's null check, which would end the process with its own report
// before the fault the service's crash handler is there to name. Never inlined: GCC drops the
// attribute of a function inlined into a checked caller, and the check comes back with it.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((noinline, no_sanitize("null")))
#endif
void WriteNowhere() {
  *g_nowhere = 1;
}

// Each call keeps a page of its own on the stack and uses it after the next call, so the compiler
// can neither drop the frames nor turn the recursion into a loop.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((noinline, no_sanitize("address")))
#endif
int Recurse(int depth) {
  if (depth == g_no_depth) return 0;
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  page[sizeof page - 1] = static_cast<char>(depth);
  return Recurse(depth + 1) + page[0] + page[sizeof page - 1];
}

// Two threads of the library fault one right after the other, the second while the first one's
// fault is still being handled, as the calling thread waits for them.
void FaultOnTwoThreads() {
  std::atomic<bool> first_faults{false};
  std::thread first([&first_faults] {
    first_faults = true;
    WriteNowhere();
  });
  std::thread second([&first_faults] {
    while (!first_faults.load()) {
    }
    // A few microseconds: the first fault has reached its handler, which is still at work.
    for (int spin = 0; spin < 20000; ++spin) g_spin = spin;
    WriteNowhere();
  });
  first.join();
  second.join();
}

}  // namespace

void CrashIfNamed(const char* variable, const char* function) {
  if (!Chosen(variable, function)) return;
  const char* how = std::getenv("VANTREL_VIRTUAL_CRASH_HOW");
  if (how && std::strcmp(how, "stack_overflow") == 0) {
    volatile int sink = Recurse(0);
    (void)sink;
  } else if (how && std::strcmp(how, "two_threads") == 0) {
    FaultOnTwoThreads();
  }
  WriteNowhere();
}

void HangIfNamed(const char* variable, const char* function) {
  if (!Chosen(variable, function)) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace virtual_common
