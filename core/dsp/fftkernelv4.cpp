// Pass kernels for AVX-512 in double; this file is compiled with -mavx512f on x86-64. A float transform
// would need a first pass of radix 16 to leave its later passes whole vectors of 16, so float stays with
// the AVX2 kernels, as do the spectra's multiply-accumulates.
#include <utility>

#include "core/dsp/fftkernel.h"

#define KESTRUNE_FFT_DOUBLE_ONLY 1
namespace Kestrune::DSP::Fft::V4 {
#include "core/dsp/fftkernel.inl"
}  // namespace Kestrune::DSP::Fft::V4
