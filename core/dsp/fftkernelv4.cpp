// Pass kernels for AVX-512; this file is compiled with -mavx512f on x86-64.
#include <utility>

#include "core/dsp/fftkernel.h"

namespace Kestrune::DSP::Fft::V4 {
#include "core/dsp/fftkernel.inl"
}  // namespace Kestrune::DSP::Fft::V4
