#pragma once

// Pass kernels of the Stockham transform, built once per instruction set (fftkernel.inl).
//
// One pass of radix r, span m and stride s over n = r * m * s values:
//   a_k = x[q + s * (p + k * m)],  b_j = sum_k a_k e^{-2 pi i j k / r},
//   y[q + s * (r * p + j)] = b_j * w_j[p]  with w_j[p] = e^{-2 pi i j p / (r * m)} stored at (j - 1) * m + p,
// for p < m and q < s.

#include <cstddef>

namespace Kestrune::DSP::Fft {

template <typename T>
using PassKernel = void (*)(const T* inRe, const T* inIm, T* outRe, T* outIm, const T* twRe, const T* twIm,
                            std::size_t span, std::size_t stride);

// The steps of the real transform around its half-size complex transform (m = n / 2, w = e^{-2 pi i / n}).
template <typename T>
struct RealKernels {
  void (*split)(const T* in, T* re, T* im, std::size_t m);         // re_j = in_{2j}, im_j = in_{2j+1}
  void (*merge)(const T* re, const T* im, T* out, std::size_t m);  // the reverse of split
  // Z (m bins) to X_k = (Z_k + conj Z_{m-k}) / 2 - i w^k (Z_k - conj Z_{m-k}) / 2, k = 0 .. m; X may be Z
  void (*forwardPost)(const T* zRe, const T* zIm, const T* wRe, const T* wIm, T* xRe, T* xIm, std::size_t m);
  // X (m + 1 bins) to Z_k = (X_k + conj X_{m-k}) + i conj(w^k) (X_k - conj X_{m-k}), k = 0 .. m-1
  void (*inversePre)(const T* xRe, const T* xIm, const T* wRe, const T* wIm, T* zRe, T* zIm, std::size_t m);
};

// y = base + sum over j < terms of x_j h_j, complex products of spectra in split form over `bins` values
// from `offset` on in x_j and h_j, summed in registers run by run of bins; no base when baseRe is null. y
// may be base.
using MultiplyAccumulateKernel = void (*)(std::size_t terms, const float* const* xRe, const float* const* xIm,
                                          const float* const* hRe, const float* const* hIm, std::size_t offset,
                                          const float* baseRe, const float* baseIm, float* yRe, float* yIm,
                                          std::size_t bins);

// y = sum over j < terms of x_j h_j as MultiplyAccumulate without a base, for spectra stored in runs of eight
// bins, the eight real parts then the eight imaginary ones (bin b at b / 8 * 16 + b % 8 and 8 further on);
// offset is a multiple of 8, y in split form.
using MultiplyAccumulateRunsKernel = void (*)(std::size_t terms, const float* const* x, const float* const* h,
                                              std::size_t offset, float* yRe, float* yIm, std::size_t bins);

// MultiplyAccumulateRuns for a block's sum and, out of the same pass over the spectra, the next block's but
// for the term of its newest spectrum: y = sum over j < terms of x_j h_j and next = sum over j < terms - 1
// of x_j h_{j+1}, so that each x_j and h_j is read once for both. terms >= 1; next in split form as y.
using MultiplyAccumulateRunsPairKernel = void (*)(std::size_t terms, const float* const* x, const float* const* h,
                                                  std::size_t offset, float* yRe, float* yIm, float* nextRe,
                                                  float* nextIm, std::size_t bins);

// out[k] = base[k] + sum over i < length of taps[i] x[k + i], for k < frames; no base when null. length is a
// multiple of 8 (of the vector width of either build). out overlaps neither x nor base.
using ApplyTapsKernel = void (*)(const float* taps, std::size_t length, const float* x, const float* base,
                                 float* out, std::size_t frames);

namespace Baseline {
MultiplyAccumulateKernel GetMultiplyAccumulate();
MultiplyAccumulateRunsKernel GetMultiplyAccumulateRuns();
MultiplyAccumulateRunsPairKernel GetMultiplyAccumulateRunsPair();
ApplyTapsKernel GetApplyTaps();
template <typename T>
std::size_t Lanes();  // values in one vector of the kernels
template <typename T>
PassKernel<T> ChooseKernel(std::size_t radix, std::size_t span, std::size_t stride);
template <typename T>
RealKernels<T> GetRealKernels();
// The first pass (stride 1) of a real transform's half-size transform with the split of the 2 span radix
// real samples at inRe done in its loads (inIm unused); null where that pass would not be vector over p, and
// for a first radix of 6.
template <typename T>
PassKernel<T> ChooseFirstFromReal(std::size_t radix, std::size_t span);
// The last pass (span 1) of an inverse real transform's half-size transform, run with its parts exchanged,
// with the merge into real samples done in its stores: x_{2i} = Im y_i and x_{2i+1} = Re y_i at outIm
// (outRe unused); null where that pass would not be vector over q.
template <typename T>
PassKernel<T> ChooseLastToReal(std::size_t radix, std::size_t span, std::size_t stride);
}  // namespace Baseline
namespace V3 {
MultiplyAccumulateKernel GetMultiplyAccumulate();
MultiplyAccumulateRunsKernel GetMultiplyAccumulateRuns();
MultiplyAccumulateRunsPairKernel GetMultiplyAccumulateRunsPair();
ApplyTapsKernel GetApplyTaps();
template <typename T>
std::size_t Lanes();
template <typename T>
PassKernel<T> ChooseKernel(std::size_t radix, std::size_t span, std::size_t stride);
template <typename T>
RealKernels<T> GetRealKernels();
template <typename T>
PassKernel<T> ChooseFirstFromReal(std::size_t radix, std::size_t span);
template <typename T>
PassKernel<T> ChooseLastToReal(std::size_t radix, std::size_t span, std::size_t stride);
}  // namespace V3
// Without the kernel for filters of a multiple of 8 taps.
namespace V4 {
MultiplyAccumulateKernel GetMultiplyAccumulate();
MultiplyAccumulateRunsKernel GetMultiplyAccumulateRuns();
MultiplyAccumulateRunsPairKernel GetMultiplyAccumulateRunsPair();
template <typename T>
std::size_t Lanes();
template <typename T>
PassKernel<T> ChooseKernel(std::size_t radix, std::size_t span, std::size_t stride);
template <typename T>
RealKernels<T> GetRealKernels();
template <typename T>
PassKernel<T> ChooseFirstFromReal(std::size_t radix, std::size_t span);
template <typename T>
PassKernel<T> ChooseLastToReal(std::size_t radix, std::size_t span, std::size_t stride);
}  // namespace V4

}  // namespace Kestrune::DSP::Fft
