// The program's entry into the C library. Start files since the C library 2.34 call a new version
// of __libc_start_main that runs the program's constructors itself and pass it no init function;
// the base version, the one an older library has, runs only the init function it is given. So the
// program hands the base version an init function that runs the constructors, as the start files
// before 2.34 did. A newer library runs the init function it is given instead of its own walk, so
// the constructors run exactly once on either.
#include <stddef.h>

#include "pinned.h"

typedef int (*MainFunction)(int, char**, char**);
typedef void (*InitFunction)(int, char**, char**);

VANTREL_PINNED(int, __libc_start_main,
               (MainFunction main, int argc, char** argv, InitFunction init, void (*fini)(void),
                void (*loader_fini)(void), void* stack_end));

// From the start files and the linker.
extern void _init(void);
extern InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern InitFunction __init_array_end[] __attribute__((visibility("hidden")));

// The loader has run the pre-init array already, on every version.
static void RunConstructors(int argc, char** argv, char** environment) {
  _init();
  const size_t count = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, environment);
}

int __wrap___libc_start_main(MainFunction main, int argc, char** argv, InitFunction init, void (*fini)(void),
                             void (*loader_fini)(void), void* stack_end) {
  // Both are null from the new start files; the destructors run through the loader on every version.
  (void)init;
  (void)fini;
  return pinned___libc_start_main(main, argc, argv, RunConstructors, NULL, loader_fini, stack_end);
}
