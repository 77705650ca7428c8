// Pass kernels for x86-64-v3 (AVX2 and FMA); this file is compiled with -march=x86-64-v3 on x86-64.
#include "core/dsp/fftkernel.h"

namespace Kestrune::DSP::Fft::V3 {
#include "core/dsp/fftkernel.inl"
}  // namespace Kestrune::DSP::Fft::V3
