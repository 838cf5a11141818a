// What a call through the pad's device host costs next to the same call made in the process, and
// what an idle host holds in memory. Run from a folder that holds, as the service's does, this
// program, the host and the virtual pad (bench/devicehost-bench.sh sets one up).
//
// Prints the median and the 99th percentile of one PiboMouseEnable call each way, and the host's
// resident size (Linux) once it has loaded the library and sits idle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "pad/pad_binding.h"
#include "pad/pad_library.h"
#include "platform/dynlib.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Call>
std::vector<double> TimeCalls(int count, Call&& call) {
  std::vector<double> micros;
  micros.reserve(count);
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    call();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros;
}

void Print(const char* what, const std::vector<double>& micros) {
  std::printf("%-28s median %8.2f us   p99 %8.2f us   (%zu calls)\n", what, micros[micros.size() / 2],
              micros[micros.size() * 99 / 100], micros.size());
}

std::string ResidentSize(unsigned long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return line.substr(6);
  }
  return " (not measured on this system)";
}

}  // namespace

int main() {
  constexpr int kCalls = 5000;
  vantrel::pad::binding::SetLibraryPath(vantrel::BesideExecutable(vantrel::platform::LibraryFileName("PiboSignF")));
  if (vantrel::pad::binding::Load() != vantrel::pad::LoadOutcome::Loaded) {
    std::fprintf(stderr, "no virtual pad beside the bench\n");
    return 1;
  }
  Print("in the process", TimeCalls(kCalls, [] { vantrel::pad::binding::MouseEnable(1); }));

  if (vantrel::pad::LoadPadLibrary() != 0) {
    std::fprintf(stderr, "the host did not load the pad\n");
    return 1;
  }
  Print("through the device host", TimeCalls(kCalls, [] { vantrel::pad::MouseEnable(1); }));
  std::printf("idle host, library loaded: resident%s\n", ResidentSize(vantrel::pad::PadHostProcessId()).c_str());
  return 0;
}
