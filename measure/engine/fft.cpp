/*
 * Transforms real signals to complex spectra and back with an iterative radix-2 FFT. Both
 * directions check the length, put the input into bit-reversed order and run the same Stages with
 * opposite signs; the inverse also scales by 1/N. The bit-reversal tables are the one state shared
 * between calls, and a mutex guards them.
 */
#include "measure/engine/fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::DSP::Analysis {

namespace {

// Bit-reversal tables by log2 of the length, made once per length and process and never changed.
std::vector<uint32_t> BitReversalTable(size_t length) {
  // Length 8 has 3 bits, so index 1 (001) maps to 4 (100) and 3 (011) to 6 (110). The length must
  // already be a power of two: countr_zero of 12 is 2, which would give a table of 4 entries.
  static std::mutex mutex;
  static std::map<int, std::vector<uint32_t>> tables;
  const int bits = std::countr_zero(length);
  // Held until the return value has been copied, so the caller owns its table and reads it without
  // the lock.
  std::lock_guard lock(mutex);
  auto found = tables.find(bits);
  if (found == tables.end()) {
    std::vector<uint32_t> table(size_t{1} << bits);
    for (size_t i = 0; i < table.size(); ++i) {
      size_t rest = i;
      uint32_t reversed = 0;
      for (int bit = 0; bit < bits; ++bit) {
        reversed = (reversed << 1) | static_cast<uint32_t>(rest & 1);
        rest >>= 1;
      }
      table[i] = reversed;
    }
    found = tables.emplace(bits, std::move(table)).first;
  }
  return found->second;
}

// Zero is refused too, which is why the transforms return early on empty input.
void CheckLength(size_t length) {
  if (!std::has_single_bit(length))
    throw CException(FormatString("FFT length %zu is not a power of two", length), UnexpectedError);
}

inline std::complex<double> Multiply(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Radix-2 stages over bit-reversed input. direction +1 gives the twiddles e^(+i j theta), -1 e^(-i j theta);
// they come from the recurrence w_j = 2 cos(theta) w_(j-1) - w_(j-2), restarted for every block.
void Stages(Spectrum& x, double direction) {
  const size_t length = x.size();
  for (size_t size = 2; size <= length; size <<= 1) {
    const double theta = 2.0 * std::numbers::pi / static_cast<double>(size);
    // The seeds are w_(-1) and w_(-2), so the first pass of the inner loop yields w_0 = 1. With
    // size 4 and direction +1 they are -i and -1 and twoCos is 0, giving w_0 = 1 and w_1 = i.
    const std::complex<double> seed1(std::cos(-direction * theta), std::sin(-direction * theta));
    const std::complex<double> seed2(std::cos(-2.0 * direction * theta), std::sin(-2.0 * direction * theta));
    const double twoCos = 2.0 * seed1.real();
    const size_t half = size / 2;
    for (size_t start = 0; start < length; start += size) {
      std::complex<double> previous = seed1, beforePrevious = seed2;
      for (size_t j = 0; j < half; ++j) {
        const std::complex<double> w = twoCos * previous - beforePrevious;
        beforePrevious = previous;
        previous = w;
        std::complex<double>& low = x[start + j];
        std::complex<double>& high = x[start + j + half];
        const std::complex<double> t = Multiply(w, high);
        // The upper half must be written first, since it needs the old value of low.
        high = low - t;
        low += t;
      }
    }
  }
}

}  // namespace

Spectrum ForwardFFT(const std::vector<float>& signal) {
  if (signal.empty()) return {};
  CheckLength(signal.size());
  const std::vector<uint32_t> table = BitReversalTable(signal.size());
  Spectrum x(signal.size());
  for (size_t k = 0; k < signal.size(); ++k) x[table[k]] = {static_cast<double>(signal[k]), 0.0};
  Stages(x, +1.0);
  return x;
}

std::vector<float> InverseFFT(Spectrum spectrum) {
  if (spectrum.empty()) return {};
  CheckLength(spectrum.size());
  const std::vector<uint32_t> table = BitReversalTable(spectrum.size());
  const double length = static_cast<double>(spectrum.size());
  for (size_t k = 0; k < spectrum.size(); ++k) {
    // Swapping only when the partner index is larger handles a pair once; a second swap would undo
    // the first.
    if (table[k] > k) std::swap(spectrum[k], spectrum[table[k]]);
  }
  for (std::complex<double>& bin : spectrum) bin = {bin.real() / length, bin.imag() / length};
  Stages(spectrum, -1.0);
  std::vector<float> result(spectrum.size());
  // The imaginary parts are dropped, so the result is the full inverse only for a spectrum with
  // conjugate symmetry, as a real signal has.
  for (size_t k = 0; k < spectrum.size(); ++k) result[k] = static_cast<float>(spectrum[k].real());
  return result;
}

// Neither factor is conjugated, so the inverse transform of the product is a circular convolution;
// for a linear one the signals need zero padding before the forward transform.
Spectrum MultiplySpectra(const Spectrum& a, const Spectrum& b) {
  Spectrum product(std::min(a.size(), b.size()));
  for (size_t k = 0; k < product.size(); ++k) product[k] = Multiply(a[k], b[k]);
  return product;
}

}  // namespace Kestrune::DSP::Analysis
