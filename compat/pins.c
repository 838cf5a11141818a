// The functions whose newest version is above the oldest C library the Linux files support, bound
// to their base version instead. The linker's --wrap list (compat/CMakeLists.txt) names the same
// functions.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include "pinned.h"

// The mathematics functions got faster versions without the old error handling; the old ones
// give the same results.
VANTREL_WRAP_PINNED(double, exp, (double x), (x))
VANTREL_WRAP_PINNED(double, log, (double x), (x))
VANTREL_WRAP_PINNED(double, pow, (double x, double y), (x, y))

// Threads and the loader moved from libpthread and libdl into libc. The base versions are found
// in libpthread.so.0 and libdl.so.2 on an older system (which is why the files list them as needed)
// and in libc itself on a newer one.
VANTREL_WRAP_PINNED(int, pthread_create, (pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg),
                    (thread, attr, start, arg))
VANTREL_WRAP_PINNED(int, pthread_detach, (pthread_t thread), (thread))
VANTREL_WRAP_PINNED(int, pthread_join, (pthread_t thread, void** result), (thread, result))
VANTREL_WRAP_PINNED(int, pthread_once, (pthread_once_t* once, void (*routine)(void)), (once, routine))
VANTREL_WRAP_PINNED(int, pthread_key_create, (pthread_key_t* key, void (*destructor)(void*)), (key, destructor))
VANTREL_WRAP_PINNED(int, __pthread_key_create, (pthread_key_t* key, void (*destructor)(void*)), (key, destructor))
VANTREL_WRAP_PINNED(int, pthread_key_delete, (pthread_key_t key), (key))
VANTREL_WRAP_PINNED(void*, pthread_getspecific, (pthread_key_t key), (key))
VANTREL_WRAP_PINNED(int, pthread_setspecific, (pthread_key_t key, const void* value), (key, value))
VANTREL_WRAP_PINNED(int, pthread_mutex_trylock, (pthread_mutex_t* mutex), (mutex))
VANTREL_WRAP_PINNED(int, pthread_sigmask, (int how, const sigset_t* set, sigset_t* old), (how, set, old))
VANTREL_WRAP_PINNED(void*, dlopen, (const char* file, int mode), (file, mode))
VANTREL_WRAP_PINNED(void*, dlsym, (void* handle, const char* name), (handle, name))
VANTREL_WRAP_PINNED(int, dlclose, (void* handle), (handle))
VANTREL_WRAP_PINNED(char*, dlerror, (void), ())
VANTREL_WRAP_PINNED(int, dladdr, (const void* address, Dl_info* info), (address, info))

// stat and its kin became functions of the library; before, the headers turned them into calls of
// __xstat and its kin with the structure's version (1 on x86_64), which every version still has.
enum { kStatVersion = 1 };
extern int __xstat(int version, const char* path, struct stat* buffer);
extern int __lxstat(int version, const char* path, struct stat* buffer);
extern int __fxstat(int version, int fd, struct stat* buffer);

int __wrap_stat(const char* path, struct stat* buffer) { return __xstat(kStatVersion, path, buffer); }
int __wrap_lstat(const char* path, struct stat* buffer) { return __lxstat(kStatVersion, path, buffer); }
int __wrap_fstat(int fd, struct stat* buffer) { return __fxstat(kStatVersion, fd, buffer); }
// The same structure on x86_64.
int __wrap_fstat64(int fd, struct stat* buffer) { return __fxstat(kStatVersion, fd, buffer); }

// The C++ library skips atomic reference counts while this says the process has one thread. The C
// library keeps it true until the first thread starts; our own copy, which nothing sets, always
// says "several threads": always the atomic, always correct.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
