// Pass kernels for AVX-512; this file is compiled with -mavx512f on x86-64. The spectra's
// multiply-accumulates stay with the AVX2 build, which the wider vectors did not make faster.
#include <utility>

#include "core/dsp/fftkernel.h"

#define KESTRUNE_FFT_TRANSFORMS_ONLY 1
namespace Kestrune::DSP::Fft::V4 {
#include "core/dsp/fftkernel.inl"
}  // namespace Kestrune::DSP::Fft::V4
