#pragma once

// The measurement engine's own radix-2 FFT, kept apart from the correction engine's: its kernel is
// e^(+2 pi i k n / N) forward and e^(-2 pi i k n / N) with 1/N scaling inverse, and its numbers (twiddles by
// recurrence, double precision, float results) are the ones the measurements were tuned with.

#include <complex>
#include <vector>

namespace Kestrune::DSP::Analysis {

using Spectrum = std::vector<std::complex<double>>;

// N bins of a signal of N samples, N a power of two; an empty signal gives no bins. Another length throws
// CException (UnexpectedError). Safe on any number of threads at once.
Spectrum ForwardFFT(const std::vector<float>& signal);
// N samples of the real parts; the inverse of ForwardFFT up to rounding. Lengths as for ForwardFFT.
std::vector<float> InverseFFT(Spectrum spectrum);
// Bin by bin product, as long as the shorter spectrum.
Spectrum MultiplySpectra(const Spectrum& a, const Spectrum& b);

}  // namespace Kestrune::DSP::Analysis
