#pragma once

// The frames after which a convolver's schedule repeats: two blocks of its largest level, since every other
// block also begins the next one's sum. A timing that takes one block for the period folds the two kinds of
// call together.

#include <cstddef>

#include "core/dsp/convolver.h"

namespace Kestrune::Bench {

inline std::size_t SchedulePeriod(const DSP::ConvolverLayout& layout) { return 2 * layout.LargestPartition(); }

}  // namespace Kestrune::Bench
