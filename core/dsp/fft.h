#pragma once

// Fast Fourier transforms of sizes 2^a * 3^b * 5^c, complex and real, float and double.
//
// Forward is X_k = sum x_n e^{-2 pi i k n / N}, Inverse is x_n = sum X_k e^{+2 pi i k n / N}; neither scales.
// A plan is immutable after construction and may be used from any number of threads at once. Every transform
// takes a caller-owned work buffer of WorkSize() elements (64-byte aligned is fastest, see AlignedVector),
// so a transform never allocates. A complex transform's input and output may be the same arrays; a real
// transform's must not overlap.

#include <complex>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace Kestrune::DSP::Fft {

bool IsFftFriendly(std::size_t n);         // n = 2^a * 3^b * 5^c, n >= 1
std::size_t NextFftFriendly(std::size_t n);      // smallest friendly size >= n (1 for n = 0)
std::size_t NextEvenFftFriendly(std::size_t n);  // 2 * NextFftFriendly(ceil(n / 2))

// Allocator giving 64-byte aligned storage, for work buffers and transform data.
template <typename T>
struct AlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};
  AlignedAllocator() = default;
  template <typename U>
  AlignedAllocator(const AlignedAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), alignment)); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, alignment); }
  template <typename U>
  bool operator==(const AlignedAllocator<U>&) const noexcept { return true; }
};
template <typename T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

template <typename T>
class ComplexPlan {
 public:
  // Throws Kestrune::CException for a size that is not FFT-friendly.
  explicit ComplexPlan(std::size_t n);

  std::size_t Size() const { return m_size; }
  std::size_t WorkSize() const { return 2 * m_size; }

  // Split complex: n real parts and n imaginary parts each.
  void Forward(const T* inRe, const T* inIm, T* outRe, T* outIm, T* work) const;
  void Inverse(const T* inRe, const T* inIm, T* outRe, T* outIm, T* work) const;
  // Interleaved complex, n values.
  void Forward(const std::complex<T>* in, std::complex<T>* out, T* work) const;
  void Inverse(const std::complex<T>* in, std::complex<T>* out, T* work) const;

 private:
  template <typename>
  friend class RealPlan;
  using Kernel = void (*)(const T* inRe, const T* inIm, T* outRe, T* outIm, const T* twRe, const T* twIm,
                          std::size_t span, std::size_t stride);
  struct Pass {
    Kernel kernel;
    std::size_t span;    // length of this pass's sub-transforms divided by its radix
    std::size_t stride;  // product of the radices of the earlier passes
    std::size_t twiddleOffset;
  };
  // Forward transform; buffer is n + n scratch values that must not overlap the output. A first (last)
  // kernel replaces that of the first pass (of the last, which then must not be run block by block).
  void Run(const T* inRe, const T* inIm, T* outRe, T* outIm, T* bufRe, T* bufIm, Kernel first = nullptr,
           Kernel last = nullptr) const;
  void RunColumns(T* re, T* im, T* bufRe, T* bufIm) const;

  std::size_t m_size;
  std::vector<Pass> m_passes;
  std::size_t m_columns;     // the first of the passes run block by block, or the pass count
  std::size_t m_blockWidth;  // values of q per block
  AlignedVector<T> m_twiddleRe;
  AlignedVector<T> m_twiddleIm;
};

template <typename T>
class RealPlan {
 public:
  // n must be even and FFT-friendly; throws Kestrune::CException otherwise.
  explicit RealPlan(std::size_t n);

  std::size_t Size() const { return m_size; }
  std::size_t BinCount() const { return m_size / 2 + 1; }
  std::size_t WorkSize() const { return m_size; }

  // n real samples to n/2+1 bins; outIm[0] and outIm[n/2] are 0.
  void Forward(const T* in, T* outRe, T* outIm, T* work) const;
  // n/2+1 bins (imaginary parts of bins 0 and n/2 ignored) to n real samples.
  void Inverse(const T* inRe, const T* inIm, T* out, T* work) const;

 private:
  struct Steps {
    void (*split)(const T*, T*, T*, std::size_t);
    void (*merge)(const T*, const T*, T*, std::size_t);
    void (*forwardPost)(const T*, const T*, const T*, const T*, T*, T*, std::size_t);
    void (*inversePre)(const T*, const T*, const T*, const T*, T*, T*, std::size_t);
  };
  std::size_t m_size;
  ComplexPlan<T> m_half;
  Steps m_steps;
  typename ComplexPlan<T>::Kernel m_firstFromReal = nullptr;  // the half-size first pass with the split
  typename ComplexPlan<T>::Kernel m_lastToReal = nullptr;     // the half-size inverse's last pass with the merge
  AlignedVector<T> m_twiddleRe;  // e^{-2 pi i k / n}, k = 0 .. n/2
  AlignedVector<T> m_twiddleIm;
};

// y = base + sum over j < terms of x_j h_j: complex products of spectra in split form over `bins` values,
// read from `offset` on in x_j and h_j, summed run by run of bins in registers; without a base when baseRe
// is null. y may be the base.
void MultiplyAccumulate(std::size_t terms, const float* const* xRe, const float* const* xIm, const float* const* hRe,
                        const float* const* hIm, std::size_t offset, const float* baseRe, const float* baseIm,
                        float* yRe, float* yIm, std::size_t bins);

// y = sum over j < terms of x_j h_j as MultiplyAccumulate without a base, for spectra x_j and h_j stored in
// runs of eight bins, the eight real parts then the eight imaginary ones (bin b's real part at
// b / 8 * 16 + b % 8, its imaginary part 8 further on); offset is a multiple of 8, y is in split form.
void MultiplyAccumulateRuns(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                            float* yRe, float* yIm, std::size_t bins);

// MultiplyAccumulateRuns for a block's sum y = sum over j < terms of x_j h_j and, in the same pass, the
// next block's without the term of its newest spectrum, next = sum over j < terms - 1 of x_j h_{j+1}; each
// spectrum is read once for both. terms >= 1; next is in split form as y.
void MultiplyAccumulateRunsPair(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                                float* yRe, float* yIm, float* nextRe, float* nextIm, std::size_t bins);

// out[k] = base[k] + sum over i < length of taps[i] x[k + i] for k < frames (a short filter applied directly,
// taps in reverse order), without a base when base is null; length is a multiple of 8. out overlaps neither x
// nor base.
void ApplyTaps(const float* taps, std::size_t length, const float* x, const float* base, float* out,
               std::size_t frames);

// Process-wide plans by size, built on first use and shared afterwards. Thread-safe.
template <typename T>
class PlanCache {
 public:
  static std::shared_ptr<const ComplexPlan<T>> Complex(std::size_t n);
  static std::shared_ptr<const RealPlan<T>> Real(std::size_t n);
};

extern template class ComplexPlan<float>;
extern template class ComplexPlan<double>;
extern template class RealPlan<float>;
extern template class RealPlan<double>;
extern template class PlanCache<float>;
extern template class PlanCache<double>;

}  // namespace Kestrune::DSP::Fft
