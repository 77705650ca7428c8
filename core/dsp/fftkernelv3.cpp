// Pass kernels for AVX2 and FMA; this file is compiled with -mavx2 -mfma on x86-64.
#include <utility>

#include "core/dsp/fftkernel.h"

namespace Kestrune::DSP::Fft::V3 {
#include "core/dsp/fftkernel.inl"
}  // namespace Kestrune::DSP::Fft::V3
