#include "allocation_limit.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace {

thread_local std::size_t g_largest = std::numeric_limits<std::size_t>::max();

}  // namespace

namespace vantrel::testing {

AllocationLimit::AllocationLimit(std::size_t largest_bytes) { g_largest = largest_bytes; }

AllocationLimit::~AllocationLimit() { g_largest = std::numeric_limits<std::size_t>::max(); }

}  // namespace vantrel::testing

// The test program's global allocation functions: those of the library, except while a limit is set.
// The array and no-throw forms of the library call these.
void* operator new(std::size_t size) {
  if (size > g_largest) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
