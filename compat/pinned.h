// Calls to the oldest version of a C library function. A newer C library keeps every earlier version
// of a function it changed or moved; a program that binds the oldest one (on x86_64, GLIBC_2.2.5)
// loads on every C library since, where binding the newest would refuse to load on an older one.
#pragma once

#define VANTREL_BASE_VERSION "GLIBC_2.2.5"

// Declares pinned_NAME, bound to NAME of the base version.
#define VANTREL_PINNED(ret, name, params) \
  extern ret pinned_##name params;        \
  __asm__(".symver pinned_" #name ", " #name "@" VANTREL_BASE_VERSION)

// Declares pinned_NAME and defines __wrap_NAME, which the linker (--wrap=NAME) puts in place of every
// reference to NAME in our objects and in the static archives linked in.
#define VANTREL_WRAP_PINNED(ret, name, params, args) \
  VANTREL_PINNED(ret, name, params);                 \
  ret __wrap_##name params { return pinned_##name args; }
