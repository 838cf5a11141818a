// Functions that older C libraries lack altogether: the running library's own where it has one
// (looked up once, when the program or library is loaded), otherwise the same done with older
// functions.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "pinned.h"

VANTREL_PINNED(void*, dlvsym, (void* handle, const char* name, const char* version));
VANTREL_PINNED(char*, dlerror, (void));
VANTREL_PINNED(int, pthread_mutex_timedlock, (pthread_mutex_t* mutex, const struct timespec* deadline));

typedef int (*ClockWait)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
typedef int (*ClockLock)(pthread_mutex_t*, clockid_t, const struct timespec*);
typedef uint32_t (*Random32)(void);
typedef int (*FindObject)(void*, struct dl_find_object*);

static ClockWait own_clock_wait;
static ClockLock own_clock_lock;
static Random32 own_random;
static FindObject own_find_object;

// Before anything of ours runs: the lookups are done while one thread exists, and the failed ones'
// error text is cleared before any code of ours could read it as its own.
__attribute__((constructor(101))) static void FindNewerFunctions(void) {
#ifdef VANTREL_OLD_GLIBC_ONLY_FALLBACKS
  // The tests' build that tries the fallbacks on a C library that has the functions.
  return;
#endif
  own_clock_wait = (ClockWait)pinned_dlvsym(RTLD_DEFAULT, "pthread_cond_clockwait", "GLIBC_2.30");
  own_clock_lock = (ClockLock)pinned_dlvsym(RTLD_DEFAULT, "pthread_mutex_clocklock", "GLIBC_2.30");
  own_random = (Random32)pinned_dlvsym(RTLD_DEFAULT, "arc4random", "GLIBC_2.36");
  own_find_object = (FindObject)pinned_dlvsym(RTLD_DEFAULT, "_dl_find_object", "GLIBC_2.35");
  pinned_dlerror();
}

// A deadline on the monotonic clock as the same moment on the real-time clock, which the older
// waits take. A change of the system time during the wait moves its end; the C++ library made the
// same conversion before these functions existed.
static int RealTimeDeadline(clockid_t clock, const struct timespec* deadline, struct timespec* real) {
  if (clock == CLOCK_REALTIME) {
    *real = *deadline;
    return 0;
  }
  if (clock != CLOCK_MONOTONIC) return EINVAL;
  struct timespec now_monotonic, now_real;
  clock_gettime(CLOCK_MONOTONIC, &now_monotonic);
  clock_gettime(CLOCK_REALTIME, &now_real);
  int64_t left = (int64_t)(deadline->tv_sec - now_monotonic.tv_sec) * 1000000000 +
                 (deadline->tv_nsec - now_monotonic.tv_nsec);
  if (left < 0) left = 0;
  int64_t nanoseconds = now_real.tv_nsec + left % 1000000000;
  real->tv_sec = now_real.tv_sec + (time_t)(left / 1000000000) + (time_t)(nanoseconds / 1000000000);
  real->tv_nsec = (long)(nanoseconds % 1000000000);
  return 0;
}

int __wrap_pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                                  const struct timespec* deadline) {
  if (own_clock_wait) return own_clock_wait(condition, mutex, clock, deadline);
  struct timespec real;
  int error = RealTimeDeadline(clock, deadline, &real);
  return error ? error : pthread_cond_timedwait(condition, mutex, &real);
}

int __wrap_pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline) {
  if (own_clock_lock) return own_clock_lock(mutex, clock, deadline);
  struct timespec real;
  int error = RealTimeDeadline(clock, deadline, &real);
  return error ? error : pinned_pthread_mutex_timedlock(mutex, &real);
}

// Random bytes from the kernel; /dev/urandom where the kernel predates getrandom. Like the C
// library's own, it never returns without them.
uint32_t __wrap_arc4random(void) {
  if (own_random) return own_random();
  uint32_t value;
  unsigned char* bytes = (unsigned char*)&value;
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) {
      got += (size_t)n;
    } else if (errno != EINTR) {
      break;
    }
  }
  if (got == sizeof value) return value;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  got = 0;
  while (fd >= 0 && got < sizeof value) {
    ssize_t n = read(fd, bytes + got, sizeof value - got);
    if (n > 0) {
      got += (size_t)n;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (fd >= 0) close(fd);
  if (got != sizeof value) abort();
  return value;
}

// The unwinder's question while an exception passes: which loaded file holds this code address,
// and where is that file's table of frame descriptions. Older C libraries answer it only through
// a walk over the loaded files.
struct FindObjectSearch {
  uintptr_t address;
  struct dl_find_object* result;
  int found;
};

static int LookInObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct FindObjectSearch* search = data;
  uintptr_t start = UINTPTR_MAX, end = 0;
  const ElfW(Phdr)* frames = NULL;
  int holds = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* header = &info->dlpi_phdr[i];
    if (header->p_type == PT_GNU_EH_FRAME) frames = header;
    if (header->p_type != PT_LOAD) continue;
    uintptr_t begin = info->dlpi_addr + header->p_vaddr;
    uintptr_t finish = begin + header->p_memsz;
    if (begin < start) start = begin;
    if (finish > end) end = finish;
    if (search->address >= begin && search->address < finish) holds = 1;
  }
  if (!holds) return 0;
  search->result->dlfo_flags = 0;
  search->result->dlfo_map_start = (void*)start;
  search->result->dlfo_map_end = (void*)end;
  search->result->dlfo_link_map = NULL;
  search->result->dlfo_eh_frame = frames ? (void*)(info->dlpi_addr + frames->p_vaddr) : NULL;
  search->found = 1;
  return 1;
}

int __wrap__dl_find_object(void* address, struct dl_find_object* result) {
  if (own_find_object) return own_find_object(address, result);
  struct FindObjectSearch search = {(uintptr_t)address, result, 0};
  dl_iterate_phdr(LookInObject, &search);
  return search.found ? 0 : -1;
}
