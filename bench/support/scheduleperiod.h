#pragma once

// Frames after which a convolver's schedule repeats: two blocks of its largest level, since every other block
// of a level also begins the next one's sum, and every level's partition divides the largest one. A timing
// that took one block for the period would fold the two kinds of call together.

#include <cstddef>

#include "core/dsp/convolver.h"

namespace Kestrune::Bench {

inline std::size_t SchedulePeriod(const DSP::ConvolverLayout& layout) { return 2 * layout.LargestPartition(); }

}  // namespace Kestrune::Bench
