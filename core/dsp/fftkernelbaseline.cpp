// Pass kernels for the x86-64 baseline (and every other architecture).
#include <utility>

#include "core/dsp/fftkernel.h"

namespace Kestrune::DSP::Fft::Baseline {
#include "core/dsp/fftkernel.inl"
}  // namespace Kestrune::DSP::Fft::Baseline
