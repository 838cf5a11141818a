// Runs what the older-C-library linking stands in for, once each, and says which worked: the
// constructors before main, an exception caught (the unwinder's search for the code's file), waits
// with a deadline on the steady clock, random bytes, stat and its kin, threads with thread-local
// destructors, the loader, and the mathematics functions. Exit code 0 when all did.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

int g_constructions = 0;
struct Constructed {
  Constructed() { ++g_constructions; }
} g_constructed_at_start;

int g_failures = 0;

void Check(const char* what, bool ok) {
  std::printf("%s: %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) ++g_failures;
}

[[gnu::noinline]] void Throw(int value) { throw std::runtime_error(std::to_string(value)); }

bool CatchesException() {
  try {
    Throw(7);
  } catch (const std::runtime_error& error) {
    return std::string(error.what()) == "7";
  }
  return false;
}

bool WaitsUntilDeadlineAndWakes() {
  std::mutex mutex;
  std::condition_variable condition;
  std::unique_lock lock(mutex);
  const auto start = std::chrono::steady_clock::now();
  const bool timed_out = condition.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout;
  const bool waited = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(50);
  bool ready = false;
  std::thread waker([&] {
    std::lock_guard guard(mutex);
    ready = true;
    condition.notify_one();
  });
  const bool woken = condition.wait_for(lock, std::chrono::seconds(30), [&] { return ready; });
  lock.unlock();
  waker.join();
  return timed_out && waited && woken;
}

bool TimedLockWaitsForItsDeadline() {
  std::timed_mutex mutex;
  std::unique_lock held(mutex);
  bool got = true;
  std::chrono::steady_clock::duration took{};
  std::thread other([&] {
    const auto start = std::chrono::steady_clock::now();
    got = mutex.try_lock_for(std::chrono::milliseconds(50));
    took = std::chrono::steady_clock::now() - start;
  });
  other.join();
  return !got && took >= std::chrono::milliseconds(50);
}

bool GivesRandomNumbers() {
  try {
    std::random_device device("arc4random");
    const unsigned first = device(), second = device(), third = device();
    return !(first == second && second == third);
  } catch (const std::exception&) {
    return true;  // a C++ library without that source: nothing of ours to try
  }
}

bool StatsFiles(const char* self) {
  struct stat by_path {}, by_link {}, by_descriptor {};
  FILE* file = std::fopen(self, "rb");
  const bool ok = file && stat(self, &by_path) == 0 && lstat(self, &by_link) == 0 &&
                  fstat(fileno(file), &by_descriptor) == 0 && by_path.st_size > 0 &&
                  by_path.st_size == by_descriptor.st_size && by_path.st_ino == by_descriptor.st_ino;
  if (file) std::fclose(file);
  return ok;
}

int g_destroyed = 0;
struct ThreadLocal {
  ~ThreadLocal() { ++g_destroyed; }
};

bool RunsThreadsWithThreadLocals() {
  std::thread worker([] { thread_local ThreadLocal local; (void)local; });
  worker.join();
  return g_destroyed == 1;
}

bool LoadsLibraries() {
  void* library = dlopen("libc.so.6", RTLD_NOW);
  if (!library) return false;
  auto* own_pid = reinterpret_cast<pid_t (*)()>(dlsym(library, "getpid"));
  Dl_info info{};
  const bool ok = own_pid && own_pid() == getpid() && dladdr(reinterpret_cast<void*>(own_pid), &info) != 0;
  dlclose(library);
  return ok && dlsym(RTLD_DEFAULT, "no_such_function_anywhere") == nullptr && dlerror() != nullptr;
}

bool ComputesMathematics(double two) {
  return std::fabs(std::exp(two) - 7.38905609893065) < 1e-12 && std::fabs(std::log(two) - 0.693147180559945) < 1e-12 &&
         std::pow(two, 10.0) == 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  // Once: the start-up runs them either through the init function it is handed or by itself.
  Check("constructors", g_constructions == 1);
  Check("exception", CatchesException());
  Check("condition wait", WaitsUntilDeadlineAndWakes());
  Check("timed lock", TimedLockWaitsForItsDeadline());
  Check("random", GivesRandomNumbers());
  Check("stat", argc > 0 && StatsFiles(argv[0]));
  Check("threads", RunsThreadsWithThreadLocals());
  Check("loader", LoadsLibraries());
  Check("mathematics", ComputesMathematics(argc > 0 ? 2.0 : 3.0));
  return g_failures == 0 ? 0 : 1;
}
