#pragma once
// Makes the calling thread's large allocations fail for a while, to show what code does when memory
// runs out (a file that could be read whole, but whose message cannot be built) without files of
// hundreds of megabytes.
#include <cstddef>

namespace vantrel::testing {

class AllocationLimit {
 public:
  // While this lives, operator new throws std::bad_alloc on this thread for more than `largest_bytes`.
  explicit AllocationLimit(std::size_t largest_bytes);
  ~AllocationLimit();
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
};

}  // namespace vantrel::testing
