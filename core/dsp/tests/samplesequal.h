#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Kestrune::DSP::Processor {

// Whether two runs of samples are equal sample for sample; if not, where they first differ.
inline testing::AssertionResult SamplesEqual(const std::vector<float>& expected, const std::vector<float>& got) {
  if (expected.size() != got.size()) {
    return testing::AssertionFailure() << "lengths " << expected.size() << " and " << got.size();
  }
  const auto apart = std::mismatch(expected.begin(), expected.end(), got.begin());
  if (apart.first == expected.end()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "first differs at " << (apart.first - expected.begin()) << ": "
                                     << *apart.first << " against " << *apart.second;
}

}  // namespace Kestrune::DSP::Processor
