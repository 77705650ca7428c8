#include "core/dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "core/dsp/fftkernel.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::DSP::Fft {

namespace {

std::size_t RemoveFactors(std::size_t n) {
  for (const std::size_t f : {2, 3, 5}) {
    while (n % f == 0) n /= f;
  }
  return n;
}

// A first pass of a power-of-two radix that leaves strides of at least `lanes` (the vector width, at most
// 16) to the passes after it, or of radix 6 where a single two falls short of that, then radix-4 passes
// and one radix-2 or radix-8 as needed, or with `eights` radix-8 passes and up to two radix-4 ones (a
// single radix 2 when one two is left), or with `sixteens` radix-16 passes where they take all the twos
// left, then radix-3 passes, with `nines` taken in pairs as radix-9 ones once the stride reaches two
// vectors (a last three on its own), and radix-5.
std::vector<std::size_t> Factorise(std::size_t n, std::size_t lanes, bool eights, bool sixteens, bool nines) {
  std::vector<std::size_t> radices;
  std::size_t twos = 0, threes = 0;
  while (n % 2 == 0) {
    n /= 2;
    ++twos;
  }
  while (n % 3 == 0) {
    n /= 3;
    ++threes;
  }
  std::size_t first = 1;
  while (first < lanes && twos > 0) {
    first *= 2;
    --twos;
  }
  if (first == 2 && lanes > 2 && threes > 0) {
    first = 6;
    --threes;
  }
  if (first > 1) radices.push_back(first);
  if (sixteens && twos % 4 == 0) {
    radices.insert(radices.end(), twos / 4, 16);
  } else if (eights) {
    // 2^twos = 8^e 4^f with f < 3, or 2 when twos is 1.
    const std::size_t fours = twos % 3 == 2 ? 1 : twos % 3 == 1 && twos > 1 ? 2 : 0;
    radices.insert(radices.end(), (twos - 2 * fours) / 3, 8);
    radices.insert(radices.end(), fours, 4);
    if (twos == 1) radices.push_back(2);
  } else {
    const bool odd = twos % 2 == 1;
    const std::size_t fours = odd && twos >= 3 ? (twos - 3) / 2 : twos / 2;
    radices.insert(radices.end(), fours, 4);
    if (odd) radices.push_back(twos >= 3 ? 8 : 2);
  }
  std::size_t stride = 1;
  for (const std::size_t radix : radices) stride *= radix;
  for (; threes > 0 && (!nines || stride < 2 * lanes); --threes, stride *= 3) radices.push_back(3);
  radices.insert(radices.end(), threes / 2, 9);
  if (threes % 2 == 1) radices.push_back(3);
  for (; n % 5 == 0; n /= 5) radices.push_back(5);
  return radices;
}

#if defined(KESTRUNE_FFT_V3)
bool HasV3() {
  // Exactly the instruction sets that build is compiled for (also from a static initialiser, hence the
  // explicit initialisation of the CPU model).
  static const bool v3 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
  return v3;
}
#endif

#if defined(KESTRUNE_FFT_V4)
bool HasV4() {
  static const bool v4 = HasV3() && __builtin_cpu_supports("avx512f");
  return v4;
}
#endif

// The pass kernels and real steps of one instruction-set build.
template <typename T>
struct Build {
  std::size_t lanes;
  bool eights;  // registers enough for radix-8 and radix-16 passes after the first
  PassKernel<T> (*chooseKernel)(std::size_t radix, std::size_t span, std::size_t stride);
  RealKernels<T> (*realKernels)();
  PassKernel<T> (*firstFromReal)(std::size_t radix, std::size_t span);
  PassKernel<T> (*lastToReal)(std::size_t radix, std::size_t span, std::size_t stride);
};

// The build for a complex transform of n values. The AVX-512 kernels take a transform whose first pass, of
// a radix of one vector's lanes, runs over whole vectors and leaves strides of whole vectors: on the other
// sizes more of the work falls to part-filled vectors than the wider ones gain.
template <typename T>
Build<T> ChooseBuild([[maybe_unused]] std::size_t n) {
#if defined(KESTRUNE_FFT_V4)
  const std::size_t lanes = V4::Lanes<T>();
  if (HasV4() && n % lanes == 0 && n >= lanes * lanes) {
    return {lanes, true, &V4::ChooseKernel<T>, &V4::GetRealKernels<T>, &V4::ChooseFirstFromReal<T>,
            &V4::ChooseLastToReal<T>};
  }
#endif
#if defined(KESTRUNE_FFT_V3)
  if (HasV3()) {
    return {V3::Lanes<T>(), false, &V3::ChooseKernel<T>, &V3::GetRealKernels<T>, &V3::ChooseFirstFromReal<T>,
            &V3::ChooseLastToReal<T>};
  }
#endif
  return {Baseline::Lanes<T>(), false, &Baseline::ChooseKernel<T>, &Baseline::GetRealKernels<T>,
          &Baseline::ChooseFirstFromReal<T>, &Baseline::ChooseLastToReal<T>};
}

MultiplyAccumulateKernel ChooseMultiplyAccumulate() {
#if defined(KESTRUNE_FFT_V4)
  if (HasV4()) return V4::GetMultiplyAccumulate();
#endif
#if defined(KESTRUNE_FFT_V3)
  if (HasV3()) return V3::GetMultiplyAccumulate();
#endif
  return Baseline::GetMultiplyAccumulate();
}

MultiplyAccumulateRunsKernel ChooseMultiplyAccumulateRuns() {
#if defined(KESTRUNE_FFT_V4)
  if (HasV4()) return V4::GetMultiplyAccumulateRuns();
#endif
#if defined(KESTRUNE_FFT_V3)
  if (HasV3()) return V3::GetMultiplyAccumulateRuns();
#endif
  return Baseline::GetMultiplyAccumulateRuns();
}

MultiplyAccumulateRunsPairKernel ChooseMultiplyAccumulateRunsPair() {
#if defined(KESTRUNE_FFT_V4)
  if (HasV4()) return V4::GetMultiplyAccumulateRunsPair();
#endif
#if defined(KESTRUNE_FFT_V3)
  if (HasV3()) return V3::GetMultiplyAccumulateRunsPair();
#endif
  return Baseline::GetMultiplyAccumulateRunsPair();
}

ApplyTapsKernel ChooseApplyTaps() {
#if defined(KESTRUNE_FFT_V3)
  if (HasV3()) return V3::GetApplyTaps();
#endif
  return Baseline::GetApplyTaps();
}

// e^{-2 pi i num / den}, from the exact angle in double.
void Twiddle(std::size_t num, std::size_t den, double& re, double& im) {
  const double angle = 2.0 * std::numbers::pi * static_cast<double>(num % den) / static_cast<double>(den);
  re = std::cos(angle);
  im = -std::sin(angle);
}

}  // namespace

bool IsFftFriendly(std::size_t n) { return n >= 1 && RemoveFactors(n) == 1; }

std::size_t NextFftFriendly(std::size_t n) {
  n = std::max<std::size_t>(n, 1);
  while (!IsFftFriendly(n)) ++n;
  return n;
}

std::size_t NextEvenFftFriendly(std::size_t n) { return 2 * NextFftFriendly((n + 1) / 2); }

namespace {
// Chosen when the library loads, so that no audio thread ever waits for the choice.
const MultiplyAccumulateKernel kMultiplyAccumulate = ChooseMultiplyAccumulate();
const MultiplyAccumulateRunsKernel kMultiplyAccumulateRuns = ChooseMultiplyAccumulateRuns();
const MultiplyAccumulateRunsPairKernel kMultiplyAccumulateRunsPair = ChooseMultiplyAccumulateRunsPair();
const ApplyTapsKernel kApplyTaps = ChooseApplyTaps();
}  // namespace

void MultiplyAccumulate(std::size_t terms, const float* const* xRe, const float* const* xIm, const float* const* hRe,
                        const float* const* hIm, std::size_t offset, const float* baseRe, const float* baseIm,
                        float* yRe, float* yIm, std::size_t bins) {
  kMultiplyAccumulate(terms, xRe, xIm, hRe, hIm, offset, baseRe, baseIm, yRe, yIm, bins);
}

void MultiplyAccumulateRuns(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                            float* yRe, float* yIm, std::size_t bins) {
  kMultiplyAccumulateRuns(terms, x, h, offset, yRe, yIm, bins);
}

void MultiplyAccumulateRunsPair(std::size_t terms, const float* const* x, const float* const* h, std::size_t offset,
                                float* yRe, float* yIm, float* nextRe, float* nextIm, std::size_t bins) {
  kMultiplyAccumulateRunsPair(terms, x, h, offset, yRe, yIm, nextRe, nextIm, bins);
}

void ApplyTaps(const float* taps, std::size_t length, const float* x, const float* base, float* out,
               std::size_t frames) {
  kApplyTaps(taps, length, x, base, out, frames);
}

template <typename T>
ComplexPlan<T>::ComplexPlan(std::size_t n) : m_size(n) {
  if (!IsFftFriendly(n)) {
    throw CException(FormatString("FFT size %zu is not a product of 2, 3 and 5", n), CErrorCode::InvalidArgument);
  }
  const Build<T> build = ChooseBuild<T>(n);
  // Radix-8 passes make fewer passes over memory, which pays once the arrays outgrow the first-level cache;
  // radix-16 ones, fewer still, pay until the arrays are large enough for the blocked passes below.
  constexpr std::size_t eightsBytes = 16384, blockedBytes = 65536;
  const bool eights = build.eights && n * sizeof(T) >= eightsBytes;
  // Radix-9 passes pay in double; in float they lose more to their spills than the pass they save.
  const std::vector<std::size_t> radices =
      Factorise(n, build.lanes, eights, eights && n * sizeof(T) < blockedBytes, sizeof(T) == sizeof(double));
  // Transforms of 64 KiB and more per array run their last passes block by block (see RunColumns): the
  // passes whose radices multiply to at most 64, over blocks of two cache lines.
  constexpr std::size_t columnMax = 64;
  m_blockWidth = 128 / sizeof(T);
  m_columns = radices.size();
  if (n * sizeof(T) >= blockedBytes) {
    std::size_t length = 1;
    while (m_columns > 1 && length * radices[m_columns - 1] <= columnMax) length *= radices[--m_columns];
    // A block's two ping-pong halves must fit in the buffer.
    if ((n / length) % m_blockWidth != 0 || n / length < 2 * m_blockWidth) m_columns = radices.size();
  }
  std::size_t n1 = 1;  // the stride of the first blocked pass, between the values of one column
  for (std::size_t i = 0; i < m_columns; ++i) n1 *= radices[i];
  std::size_t stride = 1;
  for (std::size_t i = 0; i < radices.size(); ++i) {
    const std::size_t radix = radices[i];
    const std::size_t length = n / stride;  // length of this pass's sub-transforms
    const std::size_t span = length / radix;
    // A blocked pass's kernel is chosen for the stride within a block.
    const std::size_t runStride = i < m_columns ? stride : m_blockWidth * (stride / n1);
    m_passes.push_back({build.chooseKernel(radix, span, runStride), span, stride, m_twiddleRe.size()});
    for (std::size_t j = 1; j < radix; ++j) {
      for (std::size_t p = 0; p < span; ++p) {
        double re, im;
        Twiddle(j * p, length, re, im);
        m_twiddleRe.push_back(static_cast<T>(re));
        m_twiddleIm.push_back(static_cast<T>(im));
      }
    }
    stride *= radix;
  }
}

template <typename T>
void ComplexPlan<T>::Run(const T* inRe, const T* inIm, T* outRe, T* outIm, T* bufRe, T* bufIm, Kernel first,
                         Kernel last) const {
  const std::size_t count = m_columns;  // the passes over the whole arrays
  if (count == 0) {
    if (inRe != outRe) std::copy_n(inRe, m_size, outRe);
    if (inIm != outIm) std::copy_n(inIm, m_size, outIm);
    return;
  }
  // The passes alternate between the buffer and the output so that the last one writes the output.
  const bool firstToOutput = count % 2 == 1;
  if (firstToOutput && count > 1 && (inRe == outRe || inIm == outIm)) {
    std::copy_n(inRe, m_size, bufRe);
    std::copy_n(inIm, m_size, bufIm);
    inRe = bufRe;
    inIm = bufIm;
  }
  const T* srcRe = inRe;
  const T* srcIm = inIm;
  for (std::size_t i = 0; i < count; ++i) {
    const bool toOutput = (count - 1 - i) % 2 == 0;
    T* dstRe = toOutput ? outRe : bufRe;
    T* dstIm = toOutput ? outIm : bufIm;
    const Pass& pass = m_passes[i];
    if (count == 1 && (srcRe == dstRe || srcIm == dstIm)) {
      // A single pass cannot run in place: stage the input in the buffer.
      std::copy_n(srcRe, m_size, bufRe);
      std::copy_n(srcIm, m_size, bufIm);
      srcRe = bufRe;
      srcIm = bufIm;
    }
    Kernel kernel = pass.kernel;
    if (i == 0 && first != nullptr) kernel = first;
    if (i + 1 == m_passes.size() && last != nullptr) kernel = last;
    kernel(srcRe, srcIm, dstRe, dstIm, m_twiddleRe.data() + pass.twiddleOffset,
           m_twiddleIm.data() + pass.twiddleOffset, pass.span, pass.stride);
    srcRe = dstRe;
    srcIm = dstIm;
  }
  if (m_columns < m_passes.size()) RunColumns(outRe, outIm, bufRe, bufIm);
}

// The passes from m_columns on treat each q below their first stride n1 as a transform of its own, over
// the values q + n1 t. They run on blocks of m_blockWidth neighbouring q at a time, copied into the
// buffer (two ping-pong halves), where every pass finds its data in the cache, and the block is copied
// back in place.
template <typename T>
void ComplexPlan<T>::RunColumns(T* re, T* im, T* bufRe, T* bufIm) const {
  const std::size_t n1 = m_passes[m_columns].stride, n2 = m_size / n1, width = m_blockWidth;
  T* const halves[2][2] = {{bufRe, bufIm}, {bufRe + width * n2, bufIm + width * n2}};
  for (std::size_t q0 = 0; q0 < n1; q0 += width) {
    for (std::size_t t = 0; t < n2; ++t) {
      std::copy_n(re + q0 + n1 * t, width, halves[0][0] + width * t);
      std::copy_n(im + q0 + n1 * t, width, halves[0][1] + width * t);
    }
    int src = 0;
    for (std::size_t i = m_columns; i < m_passes.size(); ++i) {
      const Pass& pass = m_passes[i];
      pass.kernel(halves[src][0], halves[src][1], halves[1 - src][0], halves[1 - src][1],
                  m_twiddleRe.data() + pass.twiddleOffset, m_twiddleIm.data() + pass.twiddleOffset, pass.span,
                  width * (pass.stride / n1));
      src = 1 - src;
    }
    for (std::size_t t = 0; t < n2; ++t) {
      std::copy_n(halves[src][0] + width * t, width, re + q0 + n1 * t);
      std::copy_n(halves[src][1] + width * t, width, im + q0 + n1 * t);
    }
  }
}

template <typename T>
void ComplexPlan<T>::Forward(const T* inRe, const T* inIm, T* outRe, T* outIm, T* work) const {
  Run(inRe, inIm, outRe, outIm, work, work + m_size);
}

// The inverse is the forward transform with real and imaginary parts exchanged on both sides.
template <typename T>
void ComplexPlan<T>::Inverse(const T* inRe, const T* inIm, T* outRe, T* outIm, T* work) const {
  Run(inIm, inRe, outIm, outRe, work + m_size, work);
}

template <typename T>
void ComplexPlan<T>::Forward(const std::complex<T>* in, std::complex<T>* out, T* work) const {
  const std::size_t n = m_size;
  T* re = work;
  T* im = work + n;
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = in[i].real();
    im[i] = in[i].imag();
  }
  // The output's storage serves as the scratch buffer; the result is staged back into the work buffer.
  T* scratch = reinterpret_cast<T*>(out);
  Run(re, im, re, im, scratch, scratch + n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {re[i], im[i]};
}

template <typename T>
void ComplexPlan<T>::Inverse(const std::complex<T>* in, std::complex<T>* out, T* work) const {
  const std::size_t n = m_size;
  T* re = work;
  T* im = work + n;
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = in[i].imag();
    im[i] = in[i].real();
  }
  T* scratch = reinterpret_cast<T*>(out);
  Run(re, im, re, im, scratch, scratch + n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {im[i], re[i]};
}

namespace {

std::size_t CheckedHalf(std::size_t n) {
  if (n % 2 != 0 || !IsFftFriendly(n)) {
    throw CException(FormatString("Real FFT size %zu is not an even product of 2, 3 and 5", n),
                     CErrorCode::InvalidArgument);
  }
  return n / 2;
}

}  // namespace

template <typename T>
RealPlan<T>::RealPlan(std::size_t n) : m_size(n), m_half(CheckedHalf(n)) {
  const Build<T> build = ChooseBuild<T>(n / 2);  // the half-size plan's
  const RealKernels<T> steps = build.realKernels();
  m_steps = {steps.split, steps.merge, steps.forwardPost, steps.inversePre};
  // The split done in the first pass saves a pass over memory. A first pass of radix 8 or 16 is bound by its
  // shuffles, though, and takes it only once the arrays outgrow the first-level cache.
  constexpr std::size_t splitInFirstBytes = 16384;
  const auto& passes = m_half.m_passes;
  const std::size_t firstRadix = passes.size() > 1 ? passes[1].stride : n / 2;
  if (!passes.empty() && (firstRadix < 8 || n / 2 * sizeof(T) >= splitInFirstBytes)) {
    m_firstFromReal = build.firstFromReal(firstRadix, passes[0].span);
  }
  if (passes.size() > 1 && m_half.m_columns == passes.size()) {
    const auto& lastPass = passes.back();
    m_lastToReal = build.lastToReal(n / 2 / lastPass.stride, lastPass.span, lastPass.stride);
  }
  const std::size_t m = n / 2;
  m_twiddleRe.resize(m + 1);
  m_twiddleIm.resize(m + 1);
  for (std::size_t k = 0; k <= m; ++k) {
    double re, im;
    Twiddle(k, n, re, im);
    m_twiddleRe[k] = static_cast<T>(re);
    m_twiddleIm[k] = static_cast<T>(im);
  }
}

// z_j = x_{2j} + i x_{2j+1} through the half-size plan, then the split of Z into the spectrum of x. The
// half-size passes alternate between the output and the work buffer, the last writing the output. The
// first pass takes z from the input where it can; otherwise z goes where that pass reads.
template <typename T>
void RealPlan<T>::Forward(const T* in, T* outRe, T* outIm, T* work) const {
  const std::size_t m = m_size / 2;
  T* bufRe = work;
  T* bufIm = work + m;
  if (m_firstFromReal != nullptr) {
    m_half.Run(in, in, outRe, outIm, bufRe, bufIm, m_firstFromReal);
  } else {
    const bool startInOutput = m_half.m_columns % 2 == 0;
    T* zr = startInOutput ? outRe : bufRe;
    T* zi = startInOutput ? outIm : bufIm;
    m_steps.split(in, zr, zi, m);
    m_half.Run(zr, zi, outRe, outIm, bufRe, bufIm);
  }
  m_steps.forwardPost(outRe, outIm, m_twiddleRe.data(), m_twiddleIm.data(), outRe, outIm, m);
}

// The half-size inverse (the forward transform with real and imaginary parts exchanged) alternates between
// the output and the work buffer, starting where its count of passes requires. Its last pass reads the
// buffer and writes the real samples where it can; otherwise the passes end in the buffer and the merge
// writes them.
template <typename T>
void RealPlan<T>::Inverse(const T* inRe, const T* inIm, T* out, T* work) const {
  const std::size_t m = m_size / 2;
  T* fr = work;
  T* fi = work + m;
  // The passes end in the output when the last writes the real samples, otherwise in the buffer.
  const bool startInOutput = (m_half.m_columns % 2 == 0) == (m_lastToReal != nullptr);
  T* zr = startInOutput ? out : fr;
  T* zi = startInOutput ? out + m : fi;
  m_steps.inversePre(inRe, inIm, m_twiddleRe.data(), m_twiddleIm.data(), zr, zi, m);
  if (m_lastToReal != nullptr) {
    m_half.Run(zi, zr, out + m, out, fi, fr, nullptr, m_lastToReal);
  } else {
    m_half.Run(zi, zr, fi, fr, out + m, out);
    m_steps.merge(fr, fi, out, m);
  }
}

template <typename T>
std::shared_ptr<const ComplexPlan<T>> PlanCache<T>::Complex(std::size_t n) {
  static std::mutex mutex;
  static std::map<std::size_t, std::shared_ptr<const ComplexPlan<T>>> plans;
  std::lock_guard lock(mutex);
  auto found = plans.find(n);
  if (found == plans.end()) found = plans.emplace(n, std::make_shared<const ComplexPlan<T>>(n)).first;
  return found->second;
}

template <typename T>
std::shared_ptr<const RealPlan<T>> PlanCache<T>::Real(std::size_t n) {
  static std::mutex mutex;
  static std::map<std::size_t, std::shared_ptr<const RealPlan<T>>> plans;
  std::lock_guard lock(mutex);
  auto found = plans.find(n);
  if (found == plans.end()) found = plans.emplace(n, std::make_shared<const RealPlan<T>>(n)).first;
  return found->second;
}

template class ComplexPlan<float>;
template class ComplexPlan<double>;
template class RealPlan<float>;
template class RealPlan<double>;
template class PlanCache<float>;
template class PlanCache<double>;

}  // namespace Kestrune::DSP::Fft
