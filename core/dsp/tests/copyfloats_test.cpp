#include "core/dsp/copyfloats.h"

#include <gtest/gtest.h>

#include <vector>

namespace Kestrune::DSP {
namespace {

// Every count from none to past two lines, at offsets that leave the pointers unaligned: exactly the count is
// copied, and nothing around it is touched.
TEST(CopyFloatsTest, CopiesExactlyTheCountAtAnyLength) {
  for (std::size_t count = 0; count <= 40; ++count) {
    for (std::size_t offset : {0u, 1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "count " << count << ", offset " << offset);
      std::vector<float> from(count + 8), to(count + 8, -1.0f);
      for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<float>(i + 1);
      CopyFloats(from.data() + offset, count, to.data() + 2);
      for (std::size_t i = 0; i < to.size(); ++i) {
        const bool copied = i >= 2 && i < 2 + count;
        ASSERT_EQ(copied ? from[i - 2 + offset] : -1.0f, to[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace Kestrune::DSP
