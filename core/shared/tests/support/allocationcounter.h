#pragma once

#include <cstddef>

namespace Kestrune::Testing {

// Counts the global operator new calls made on this thread while an instance lives. The test program's
// replacement of operator new counts only while one is armed, so other tests are unaffected.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  std::size_t Count() const;
};

}  // namespace Kestrune::Testing
