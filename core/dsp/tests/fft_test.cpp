#include "core/dsp/fft.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <tuple>

#include "core/dsp/fftkernel.h"
#include "core/shared/exception.h"

namespace Kestrune::DSP::Fft {
namespace {

using LongComplex = std::complex<long double>;

// Bins compared against the direct DFT: all of them for small sizes, a spread of 48 for larger ones
// (a faulty pass disturbs nearly every bin).
std::vector<std::size_t> CheckedBins(std::size_t n) {
  std::vector<std::size_t> bins;
  const std::size_t step = n <= 512 ? 1 : n / 48;
  for (std::size_t k = 0; k < n; k += step) bins.push_back(k);
  bins.push_back(n - 1);
  return bins;
}

// Direct DFT in long double at the checked bins (others stay 0); sign -1 is the forward direction.
std::vector<LongComplex> DirectDft(const std::vector<LongComplex>& x, int sign) {
  const std::size_t n = x.size();
  std::vector<LongComplex> roots(n);
  for (std::size_t i = 0; i < n; ++i) {
    const long double angle = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(i) / n;
    roots[i] = {std::cos(angle), sign * std::sin(angle)};
  }
  std::vector<LongComplex> y(n);
  for (const std::size_t k : CheckedBins(n)) {
    LongComplex sum = 0;
    for (std::size_t j = 0, index = 0; j < n; ++j, index = (index + k) % n) sum += x[j] * roots[index];
    y[k] = sum;
  }
  return y;
}

template <typename T>
std::vector<T> RandomValues(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<T> v(n);
  for (auto& x : v) x = static_cast<T>(uniform(rng));
  return v;
}

// RMS of (re, im) - reference over RMS of reference, at the given indices.
template <typename T>
double RelativeRmsError(const std::vector<T>& re, const std::vector<T>& im, const std::vector<LongComplex>& ref,
                        const std::vector<std::size_t>& indices) {
  long double err = 0, norm = 0;
  for (const std::size_t i : indices) {
    err += std::norm(LongComplex(re[i], im[i]) - ref[i]);
    norm += std::norm(ref[i]);
  }
  return norm == 0 ? static_cast<double>(std::sqrt(err)) : static_cast<double>(std::sqrt(err / norm));
}

template <typename T>
double RelativeRmsError(const std::vector<T>& re, const std::vector<T>& im, const std::vector<LongComplex>& ref) {
  std::vector<std::size_t> all(ref.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return RelativeRmsError(re, im, ref, all);
}

template <typename T>
double Tolerance() {
  return std::is_same_v<T, float> ? 1e-6 : 1e-14;
}

TEST(FftSizes, Friendliness) {
  struct Case {
    std::size_t n;
    bool friendly;
    std::size_t next;
    std::size_t nextEven;
  };
  const Case cases[] = {
      {0, false, 1, 2},      {1, true, 1, 2},        {2, true, 2, 2},       {3, true, 3, 4},
      {7, false, 8, 8},      {11, false, 12, 12},    {13, false, 15, 16},   {14, false, 15, 16},
      {30, true, 30, 30},    {31, false, 32, 32},    {49, false, 50, 50},   {97, false, 100, 100},
      {1000, true, 1000, 1000}, {1001, false, 1024, 1024}, {2187, true, 2187, 2250}, {65537, false, 65610, 65610},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFftFriendly(c.n), c.friendly) << c.n;
    EXPECT_EQ(NextFftFriendly(c.n), c.next) << c.n;
    EXPECT_EQ(NextEvenFftFriendly(c.n), c.nextEven) << c.n;
  }
}

TEST(FftSizes, UnfriendlySizesAreRefused) {
  for (const std::size_t n : {0, 7, 14, 1001}) {
    EXPECT_THROW(ComplexPlan<float>{n}, CException) << n;
    EXPECT_THROW(RealPlan<double>{n}, CException) << n;
  }
  EXPECT_THROW(RealPlan<float>{15}, CException);  // friendly but odd
  try {
    ComplexPlan<double> plan(77);
    FAIL();
  } catch (const CException& e) {
    EXPECT_EQ(e.GetErrorKind(), CErrorCode::InvalidArgument);
    EXPECT_NE(std::string(e.what()).find("77"), std::string::npos);
  }
}

// Every friendly size up to 512, and sizes up to 4096 that combine each mix of radices (4, 2, 8, 3, 5).
std::vector<std::size_t> ComparedSizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 512; ++n) {
    if (IsFftFriendly(n)) sizes.push_back(n);
  }
  for (const std::size_t n : {1024, 2048, 4096, 729, 3125, 625 * 4, 1536, 3072, 2560, 3840, 2250, 3375, 3600, 4000})
    sizes.push_back(n);
  return sizes;
}

template <typename T>
class FftTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftTyped, Precisions);

TYPED_TEST(FftTyped, ComplexMatchesDirectDftBothWays) {
  using T = TypeParam;
  for (const std::size_t n : ComparedSizes()) {
    const ComplexPlan<T> plan(n);
    const auto re = RandomValues<T>(n, 1), im = RandomValues<T>(n, 2);
    std::vector<LongComplex> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
    std::vector<T> outRe(n), outIm(n), work(plan.WorkSize());
    plan.Forward(re.data(), im.data(), outRe.data(), outIm.data(), work.data());
    EXPECT_LT(RelativeRmsError(outRe, outIm, DirectDft(x, -1), CheckedBins(n)), Tolerance<T>()) << "forward " << n;
    plan.Inverse(re.data(), im.data(), outRe.data(), outIm.data(), work.data());
    EXPECT_LT(RelativeRmsError(outRe, outIm, DirectDft(x, +1), CheckedBins(n)), Tolerance<T>()) << "inverse " << n;
  }
}

TYPED_TEST(FftTyped, RealMatchesDirectDftBothWays) {
  using T = TypeParam;
  for (const std::size_t n : ComparedSizes()) {
    if (n % 2 != 0) continue;
    const RealPlan<T> plan(n);
    const std::size_t bins = plan.BinCount();
    ASSERT_EQ(bins, n / 2 + 1);
    const auto in = RandomValues<T>(n, 3);
    std::vector<LongComplex> x(in.begin(), in.end());
    const auto spectrum = DirectDft(x, -1);
    std::vector<T> re(bins), im(bins), work(plan.WorkSize());
    plan.Forward(in.data(), re.data(), im.data(), work.data());
    std::vector<std::size_t> lowerBins;
    for (const std::size_t k : CheckedBins(n)) {
      if (k < bins) lowerBins.push_back(k);
    }
    EXPECT_LT(RelativeRmsError(re, im, spectrum, lowerBins), Tolerance<T>()) << n;
    EXPECT_EQ(im[0], T(0)) << n;
    EXPECT_EQ(im[n / 2], T(0)) << n;

    // Inverse of a Hermitian spectrum; the imaginary parts of bins 0 and n/2 are ignored.
    const auto binRe = RandomValues<T>(bins, 4);
    auto binIm = RandomValues<T>(bins, 5);
    std::vector<LongComplex> full(n);
    for (std::size_t k = 0; k < bins; ++k) {
      full[k] = {binRe[k], (k == 0 || k == n / 2) ? T(0) : binIm[k]};
      if (k > 0 && k < n / 2) full[n - k] = std::conj(full[k]);
    }
    binIm[0] = 7;
    binIm[n / 2] = -7;
    const auto time = DirectDft(full, +1);
    std::vector<T> out(n), zero(n, T(0));
    plan.Inverse(binRe.data(), binIm.data(), out.data(), work.data());
    EXPECT_LT(RelativeRmsError(out, zero, time, CheckedBins(n)), Tolerance<T>()) << n;
  }
}

// Sizes whose last passes run block by block (64 KiB per array and more), radix-5 blocks among them, and
// sizes whose radix-16 passes come before a 3 or a 5, in both directions, in place for the complex transform.
TYPED_TEST(FftTyped, LargeSizesMatchDirectDft) {
  using T = TypeParam;
  for (const std::size_t n : {3200, 6144, 6400, 8192, 12288, 16384, 36000, 49152, 65536}) {
    const auto re = RandomValues<T>(n, 14), im = RandomValues<T>(n, 15);
    std::vector<LongComplex> x(n), real(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = {re[i], im[i]};
      real[i] = re[i];
    }
    const ComplexPlan<T> plan(n);
    std::vector<T> work(plan.WorkSize());
    for (const int sign : {-1, +1}) {
      std::vector<T> outRe = re, outIm = im;
      if (sign < 0) {
        plan.Forward(outRe.data(), outIm.data(), outRe.data(), outIm.data(), work.data());
      } else {
        plan.Inverse(outRe.data(), outIm.data(), outRe.data(), outIm.data(), work.data());
      }
      EXPECT_LT(RelativeRmsError(outRe, outIm, DirectDft(x, sign), CheckedBins(n)), Tolerance<T>()) << sign << " " << n;
    }

    const RealPlan<T> realPlan(n);
    const std::size_t bins = realPlan.BinCount();
    std::vector<T> binRe(bins), binIm(bins), realWork(realPlan.WorkSize());
    realPlan.Forward(re.data(), binRe.data(), binIm.data(), realWork.data());
    std::vector<std::size_t> lowerBins;
    for (const std::size_t k : CheckedBins(n)) {
      if (k < bins) lowerBins.push_back(k);
    }
    EXPECT_LT(RelativeRmsError(binRe, binIm, DirectDft(real, -1), lowerBins), Tolerance<T>()) << "real " << n;
    std::vector<LongComplex> full(n);
    for (std::size_t k = 0; k < bins; ++k) {
      full[k] = {re[k], (k == 0 || k == n / 2) ? T(0) : im[k]};
      if (k > 0 && k < n / 2) full[n - k] = std::conj(full[k]);
    }
    std::vector<T> out(n), zero(n, T(0));
    realPlan.Inverse(re.data(), im.data(), out.data(), realWork.data());
    EXPECT_LT(RelativeRmsError(out, zero, DirectDft(full, +1), CheckedBins(n)), Tolerance<T>()) << "real inverse " << n;
  }
}

TYPED_TEST(FftTyped, RoundTripsEveryFriendlySizeUpTo4096) {
  using T = TypeParam;
  for (std::size_t n = 1; n <= 4096; ++n) {
    if (!IsFftFriendly(n)) continue;
    const auto x = RandomValues<T>(n, static_cast<unsigned>(n));
    std::vector<LongComplex> ref(x.begin(), x.end());
    std::vector<T> zero(n, T(0));
    const ComplexPlan<T> complexPlan(n);
    std::vector<T> re = x, im = zero, work(complexPlan.WorkSize());
    complexPlan.Forward(re.data(), im.data(), re.data(), im.data(), work.data());  // in place
    complexPlan.Inverse(re.data(), im.data(), re.data(), im.data(), work.data());
    for (std::size_t i = 0; i < n; ++i) {
      re[i] /= static_cast<T>(n);
      im[i] /= static_cast<T>(n);
    }
    EXPECT_LT(RelativeRmsError(re, im, ref), Tolerance<T>()) << "complex " << n;
    if (n % 2 == 0) {
      const RealPlan<T> realPlan(n);
      std::vector<T> binRe(realPlan.BinCount()), binIm(realPlan.BinCount()), out(n), realWork(realPlan.WorkSize());
      realPlan.Forward(x.data(), binRe.data(), binIm.data(), realWork.data());
      realPlan.Inverse(binRe.data(), binIm.data(), out.data(), realWork.data());
      for (auto& v : out) v /= static_cast<T>(n);
      EXPECT_LT(RelativeRmsError(out, zero, ref), Tolerance<T>()) << "real " << n;
    }
  }
}

TYPED_TEST(FftTyped, InterleavedAgreesWithSplit) {
  using T = TypeParam;
  for (const std::size_t n : {1, 6, 64, 120, 1024}) {
    const ComplexPlan<T> plan(n);
    const auto re = RandomValues<T>(n, 6), im = RandomValues<T>(n, 7);
    std::vector<std::complex<T>> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
    std::vector<T> work(plan.WorkSize()), splitRe(n), splitIm(n);
    for (const bool forward : {true, false}) {
      std::vector<std::complex<T>> y = x;  // in place
      if (forward) {
        plan.Forward(y.data(), y.data(), work.data());
        plan.Forward(re.data(), im.data(), splitRe.data(), splitIm.data(), work.data());
      } else {
        plan.Inverse(y.data(), y.data(), work.data());
        plan.Inverse(re.data(), im.data(), splitRe.data(), splitIm.data(), work.data());
      }
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(y[i].real(), splitRe[i]) << n << " " << i;
        EXPECT_EQ(y[i].imag(), splitIm[i]) << n << " " << i;
      }
    }
  }
}

// The instruction sets the kernel builds are chosen by.
bool HasV3() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}
bool HasV4() {
#if defined(__x86_64__)
  return HasV3() && __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

// Every build of the pass kernels gives the baseline's pass results in float and double (the AVX2/FMA and
// AVX-512 ones where the CPU has them; a machine without them runs the baseline one, which the other tests
// then cover).
template <typename T>
void ExpectBuildsAgree(T tolerance) {
  std::vector<PassKernel<T> (*)(std::size_t, std::size_t, std::size_t)> builds = {&V3::ChooseKernel<T>};
  if (HasV4()) builds.push_back(&V4::ChooseKernel<T>);
  for (const std::size_t radix : {2, 3, 4, 5, 6, 8, 9}) {
    for (const auto& [span, stride] :
         {std::pair<std::size_t, std::size_t>{12, 1}, {12, 2}, {12, 4}, {12, 8}, {12, 24}, {1, 16}, {1, 3}, {16, 1},
          // spans and strides that are not whole vectors of some build
          {5, 1}, {10, 1}, {12, 12}, {3, 6}, {1, 12}, {20, 1}, {1, 20}}) {
      const std::size_t n = radix * span * stride;
      const auto re = RandomValues<T>(n, 8), im = RandomValues<T>(n, 9);
      const auto twRe = RandomValues<T>((radix - 1) * span, 10), twIm = RandomValues<T>((radix - 1) * span, 11);
      std::vector<T> baseRe(n), baseIm(n), otherRe(n), otherIm(n);
      Baseline::ChooseKernel<T>(radix, span, stride)(re.data(), im.data(), baseRe.data(), baseIm.data(), twRe.data(),
                                               twIm.data(), span, stride);
      for (std::size_t b = 0; b < builds.size(); ++b) {
        builds[b](radix, span, stride)(re.data(), im.data(), otherRe.data(), otherIm.data(), twRe.data(), twIm.data(),
                                       span, stride);
        for (std::size_t i = 0; i < n; ++i) {
          EXPECT_NEAR(baseRe[i], otherRe[i], tolerance) << b << " " << radix << " " << span << " " << stride << " " << i;
          EXPECT_NEAR(baseIm[i], otherIm[i], tolerance) << b << " " << radix << " " << span << " " << stride << " " << i;
        }
      }
    }
  }
}

// The steps of the real transform of every build, for every m up to a few vectors of each: they take the bins
// k and m - k in pairs, vector by vector and then one by one, with the split between them set by the lanes.
template <typename T>
void ExpectRealStepsAgree(T tolerance) {
  std::vector<RealKernels<T>> builds = {Baseline::GetRealKernels<T>(), V3::GetRealKernels<T>()};
  if (HasV4()) builds.push_back(V4::GetRealKernels<T>());
  for (std::size_t m = 1; m <= 40; ++m) {
    const auto re = RandomValues<T>(m + 1, 12), im = RandomValues<T>(m + 1, 13);
    const auto wRe = RandomValues<T>(m + 1, 14), wIm = RandomValues<T>(m + 1, 15);
    std::vector<std::array<std::vector<T>, 4>> out(builds.size());
    for (std::size_t b = 0; b < builds.size(); ++b) {
      for (auto& values : out[b]) values.assign(m + 1, T(7));  // bins a step must not write keep the 7
      builds[b].forwardPost(re.data(), im.data(), wRe.data(), wIm.data(), out[b][0].data(), out[b][1].data(), m);
      builds[b].inversePre(re.data(), im.data(), wRe.data(), wIm.data(), out[b][2].data(), out[b][3].data(), m);
    }
    for (std::size_t b = 1; b < builds.size(); ++b) {
      for (int i = 0; i < 4; ++i) {
        for (std::size_t k = 0; k <= m; ++k) {
          EXPECT_NEAR(out[0][i][k], out[b][i][k], tolerance) << b << " " << m << " " << i << " " << k;
        }
      }
      EXPECT_EQ(out[b][2][m], T(7)) << b << " " << m;  // the inverse step writes m values
      EXPECT_EQ(out[b][3][m], T(7)) << b << " " << m;
    }
    for (std::size_t b = 0; b < builds.size(); ++b) {  // the forward step in place, as the real plan runs it
      std::vector<T> inPlaceRe = re, inPlaceIm = im;
      builds[b].forwardPost(inPlaceRe.data(), inPlaceIm.data(), wRe.data(), wIm.data(), inPlaceRe.data(),
                            inPlaceIm.data(), m);
      EXPECT_EQ(inPlaceRe, out[b][0]) << m << " " << b;
      EXPECT_EQ(inPlaceIm, out[b][1]) << m << " " << b;
    }
  }
}

// The real transform's first pass with the split and its inverse's last pass with the merge, of every build,
// give exactly what the plain pass and the separate step give, where the build offers them, for spans and
// strides of whole vectors and of a last vector moved back.
template <typename T>
void ExpectFusedPassesAgree() {
  using Choose = PassKernel<T> (*)(std::size_t, std::size_t, std::size_t);
  using ChooseFirst = PassKernel<T> (*)(std::size_t, std::size_t);
  std::vector<std::tuple<Choose, ChooseFirst, Choose, RealKernels<T>, std::size_t>> builds = {
      {&Baseline::ChooseKernel<T>, &Baseline::ChooseFirstFromReal<T>, &Baseline::ChooseLastToReal<T>,
       Baseline::GetRealKernels<T>(), Baseline::Lanes<T>()},
      {&V3::ChooseKernel<T>, &V3::ChooseFirstFromReal<T>, &V3::ChooseLastToReal<T>, V3::GetRealKernels<T>(),
       V3::Lanes<T>()}};
  if (HasV4()) {
    builds.emplace_back(&V4::ChooseKernel<T>, &V4::ChooseFirstFromReal<T>, &V4::ChooseLastToReal<T>,
                        V4::GetRealKernels<T>(), V4::Lanes<T>());
  }
  for (std::size_t b = 0; b < builds.size(); ++b) {
    const auto& [choose, chooseFirst, chooseLast, steps, lanes] = builds[b];
    int firsts = 0, lasts = 0, firstsMovedBack = 0, lastsMovedBack = 0;
    for (const std::size_t radix : {2, 3, 4, 5, 8, 16}) {
      for (const std::size_t span : {2, 3, 4, 5, 6, 8, 9, 10, 12, 16, 20, 24}) {
        const PassKernel<T> fused = chooseFirst(radix, span);
        if (fused == nullptr) continue;
        ++firsts;
        firstsMovedBack += span % lanes != 0;
        const std::size_t m = radix * span;
        const auto x = RandomValues<T>(2 * m, 16);
        const auto twRe = RandomValues<T>((radix - 1) * span, 17), twIm = RandomValues<T>((radix - 1) * span, 18);
        std::vector<T> re(m), im(m), plainRe(m), plainIm(m), fusedRe(m, T(7)), fusedIm(m, T(7));
        steps.split(x.data(), re.data(), im.data(), m);
        choose(radix, span, 1)(re.data(), im.data(), plainRe.data(), plainIm.data(), twRe.data(), twIm.data(), span, 1);
        fused(x.data(), nullptr, fusedRe.data(), fusedIm.data(), twRe.data(), twIm.data(), span, 1);
        EXPECT_EQ(fusedRe, plainRe) << b << " " << radix << " " << span;
        EXPECT_EQ(fusedIm, plainIm) << b << " " << radix << " " << span;
      }
      for (const std::size_t stride : {2, 3, 4, 5, 6, 8, 9, 10, 12, 16, 18, 20, 24}) {
        const PassKernel<T> fused = chooseLast(radix, 1, stride);
        if (fused == nullptr) continue;
        ++lasts;
        lastsMovedBack += stride % lanes != 0;
        const std::size_t m = radix * stride;
        const auto re = RandomValues<T>(m, 19), im = RandomValues<T>(m, 20);
        std::vector<T> plainRe(m), plainIm(m), merged(2 * m), fusedOut(2 * m, T(7));
        choose(radix, 1, stride)(re.data(), im.data(), plainRe.data(), plainIm.data(), nullptr, nullptr, 1, stride);
        steps.merge(plainIm.data(), plainRe.data(), merged.data(), m);
        fused(re.data(), im.data(), nullptr, fusedOut.data(), nullptr, nullptr, 1, stride);
        EXPECT_EQ(fusedOut, merged) << b << " " << radix << " " << stride;
      }
    }
    EXPECT_GE(firsts, 9) << b;  // radices 2, 4 and 8 at three spans at least, in each build
    EXPECT_GE(lasts, 15) << b;  // radices 2, 3, 4, 5 and 8 at three strides at least
    EXPECT_GT(firstsMovedBack, 0) << b;
    EXPECT_GT(lastsMovedBack, 0) << b;
  }
}

TEST(FftKernels, BuildsAgree) {
#if defined(__x86_64__)
  if (!HasV3()) GTEST_SKIP() << "no AVX2/FMA";
  ExpectBuildsAgree<float>(1e-5f);
  ExpectBuildsAgree<double>(1e-13);
  ExpectRealStepsAgree<float>(1e-5f);
  ExpectRealStepsAgree<double>(1e-13);
  ExpectFusedPassesAgree<float>();
  ExpectFusedPassesAgree<double>();
#else
  GTEST_SKIP() << "one kernel build on this architecture";
#endif
}

// The spectra's multiply-accumulate of each kernel build against the sum worked out in double: bin counts
// around the vector runs of each build, reads from an offset, no base, a base, and the base as the output.
TEST(FftKernels, MultiplyAccumulateMatchesTheDirectSum) {
  std::vector<MultiplyAccumulateKernel> builds = {Baseline::GetMultiplyAccumulate()};
#if defined(__x86_64__)
  if (HasV3()) builds.push_back(V3::GetMultiplyAccumulate());
  if (HasV4()) builds.push_back(V4::GetMultiplyAccumulate());
#endif
  struct Case {
    std::size_t terms, bins, offset;
    bool base, inPlace;
  };
  const Case cases[] = {{0, 9, 0, false, false}, {0, 9, 0, true, false}, {1, 1, 0, true, false},
                        {1, 65, 0, true, false}, {3, 7, 5, false, false}, {3, 8, 8, false, false},
                        {14, 16, 0, false, false}, {14, 17, 24, false, false}, {14, 31, 3, true, true},
                        {5, 33, 40, true, false}, {16, 257, 0, false, false}, {8, 100, 17, true, true}};
  for (const Case& c : cases) {
    const std::size_t length = c.offset + c.bins;
    std::vector<std::vector<float>> x[2], h[2];
    std::vector<const float*> xp[2], hp[2];
    for (int part = 0; part < 2; ++part) {
      for (std::size_t j = 0; j < c.terms; ++j) {
        x[part].push_back(RandomValues<float>(length, static_cast<unsigned>(100 + 4 * j + part)));
        h[part].push_back(RandomValues<float>(length, static_cast<unsigned>(101 + 4 * j + 2 * part)));
      }
      for (std::size_t j = 0; j < c.terms; ++j) {
        xp[part].push_back(x[part][j].data());
        hp[part].push_back(h[part][j].data());
      }
    }
    const std::vector<float> baseRe = RandomValues<float>(c.bins, 1), baseIm = RandomValues<float>(c.bins, 2);
    std::vector<double> expectRe(c.bins), expectIm(c.bins);
    for (std::size_t b = 0; b < c.bins; ++b) {
      double re = c.base ? baseRe[b] : 0.0, im = c.base ? baseIm[b] : 0.0;
      for (std::size_t j = 0; j < c.terms; ++j) {
        const std::size_t at = c.offset + b;
        const double xr = x[0][j][at], xi = x[1][j][at], hr = h[0][j][at], hi = h[1][j][at];
        re += xr * hr - xi * hi;
        im += xr * hi + xi * hr;
      }
      expectRe[b] = re;
      expectIm[b] = im;
    }
    for (std::size_t build = 0; build < builds.size(); ++build) {
      SCOPED_TRACE(testing::Message() << "build " << build << " terms " << c.terms << " bins " << c.bins << " offset "
                                      << c.offset);
      std::vector<float> yRe(c.bins, 7.0f), yIm(c.bins, 7.0f), inRe = baseRe, inIm = baseIm;
      float* outRe = c.inPlace ? inRe.data() : yRe.data();
      float* outIm = c.inPlace ? inIm.data() : yIm.data();
      builds[build](c.terms, xp[0].data(), xp[1].data(), hp[0].data(), hp[1].data(), c.offset,
                    c.base ? inRe.data() : nullptr, c.base ? inIm.data() : nullptr, outRe, outIm, c.bins);
      for (std::size_t b = 0; b < c.bins; ++b) {
        ASSERT_NEAR(outRe[b], expectRe[b], 1e-5 * static_cast<double>(c.terms + 1)) << b;
        ASSERT_NEAR(outIm[b], expectIm[b], 1e-5 * static_cast<double>(c.terms + 1)) << b;
      }
    }
  }
}

// `terms` random input and kernel spectra of `runs` runs of eight bins, with the pointers a kernel takes.
struct RunSpectra {
  RunSpectra(std::size_t terms, std::size_t runs, unsigned seed) {
    for (std::size_t j = 0; j < terms; ++j) {
      x.push_back(RandomValues<float>(16 * runs, static_cast<unsigned>(seed + 2 * j)));
      h.push_back(RandomValues<float>(16 * runs, static_cast<unsigned>(seed + 1 + 2 * j)));
    }
    for (std::size_t j = 0; j < terms; ++j) {
      xp.push_back(x[j].data());
      hp.push_back(h[j].data());
    }
  }
  std::vector<std::vector<float>> x, h;
  std::vector<const float*> xp, hp;
};

// The same sums over spectra stored in runs of eight bins (real parts, then imaginary ones), by each kernel
// build: bin counts around the vector runs of either build and a last short run, offsets of whole runs.
TEST(FftKernels, MultiplyAccumulateRunsMatchesTheDirectSum) {
  std::vector<MultiplyAccumulateRunsKernel> builds = {Baseline::GetMultiplyAccumulateRuns()};
#if defined(__x86_64__)
  if (HasV3()) builds.push_back(V3::GetMultiplyAccumulateRuns());
  if (HasV4()) builds.push_back(V4::GetMultiplyAccumulateRuns());
#endif
  struct Case {
    std::size_t terms, bins, offset;
  };
  const Case cases[] = {{0, 9, 0},   {1, 1, 0},    {1, 65, 0},   {3, 7, 8},     {3, 8, 8},
                        {14, 16, 0}, {14, 17, 24}, {14, 31, 16}, {5, 33, 40},   {16, 257, 0},
                        {8, 100, 192}, {2, 4, 4096}};
  for (const Case& c : cases) {
    const std::size_t runs = (c.offset + c.bins + 7) / 8;
    const RunSpectra spectra(c.terms, runs, 200);
    const auto& x = spectra.x;
    const auto& h = spectra.h;
    std::vector<double> expectRe(c.bins), expectIm(c.bins);
    for (std::size_t b = 0; b < c.bins; ++b) {
      const std::size_t re = (c.offset + b) / 8 * 16 + (c.offset + b) % 8, im = re + 8;
      for (std::size_t j = 0; j < c.terms; ++j) {
        expectRe[b] += static_cast<double>(x[j][re]) * h[j][re] - static_cast<double>(x[j][im]) * h[j][im];
        expectIm[b] += static_cast<double>(x[j][re]) * h[j][im] + static_cast<double>(x[j][im]) * h[j][re];
      }
    }
    for (std::size_t build = 0; build < builds.size(); ++build) {
      SCOPED_TRACE(testing::Message() << "build " << build << " terms " << c.terms << " bins " << c.bins << " offset "
                                      << c.offset);
      std::vector<float> yRe(c.bins + 1, 7.0f), yIm(c.bins + 1, 7.0f);
      builds[build](c.terms, spectra.xp.data(), spectra.hp.data(), c.offset, yRe.data(), yIm.data(), c.bins);
      for (std::size_t b = 0; b < c.bins; ++b) {
        ASSERT_NEAR(yRe[b], expectRe[b], 1e-5 * static_cast<double>(c.terms + 1)) << b;
        ASSERT_NEAR(yIm[b], expectIm[b], 1e-5 * static_cast<double>(c.terms + 1)) << b;
      }
      EXPECT_EQ(yRe[c.bins], 7.0f);  // nothing written past the bins
      EXPECT_EQ(yIm[c.bins], 7.0f);
    }
  }
}

// Both sums of the paired pass, this block's over every term and the next block's over x_j h_{j+1}, by each
// kernel build against the sums worked out in double: a single term (no next terms), bin counts around the
// vectors of either build and a last short run, offsets of whole runs.
TEST(FftKernels, MultiplyAccumulateRunsPairMatchesTheDirectSums) {
  std::vector<MultiplyAccumulateRunsPairKernel> builds = {Baseline::GetMultiplyAccumulateRunsPair()};
#if defined(__x86_64__)
  if (HasV3()) builds.push_back(V3::GetMultiplyAccumulateRunsPair());
  if (HasV4()) builds.push_back(V4::GetMultiplyAccumulateRunsPair());
#endif
  struct Case {
    std::size_t terms, bins, offset;
  };
  const Case cases[] = {{1, 9, 0},    {1, 65, 0},    {2, 7, 8},   {3, 8, 8},     {14, 16, 0},
                        {14, 17, 24}, {14, 513, 0},  {5, 33, 40}, {8, 100, 192}, {2, 4, 4096}};
  for (const Case& c : cases) {
    const std::size_t runs = (c.offset + c.bins + 7) / 8;
    const RunSpectra spectra(c.terms, runs, 300);
    const auto& x = spectra.x;
    const auto& h = spectra.h;
    // expect[0]: x_j h_j over every term; expect[1]: x_j h_{j+1} over all but the last.
    std::vector<double> expectRe[2] = {std::vector<double>(c.bins), std::vector<double>(c.bins)};
    std::vector<double> expectIm[2] = {std::vector<double>(c.bins), std::vector<double>(c.bins)};
    for (std::size_t b = 0; b < c.bins; ++b) {
      const std::size_t re = (c.offset + b) / 8 * 16 + (c.offset + b) % 8, im = re + 8;
      for (std::size_t sum = 0; sum < 2; ++sum) {
        for (std::size_t j = 0; j + sum < c.terms; ++j) {
          const std::vector<float>& hj = h[j + sum];
          expectRe[sum][b] += static_cast<double>(x[j][re]) * hj[re] - static_cast<double>(x[j][im]) * hj[im];
          expectIm[sum][b] += static_cast<double>(x[j][re]) * hj[im] + static_cast<double>(x[j][im]) * hj[re];
        }
      }
    }
    for (std::size_t build = 0; build < builds.size(); ++build) {
      SCOPED_TRACE(testing::Message() << "build " << build << " terms " << c.terms << " bins " << c.bins << " offset "
                                      << c.offset);
      std::vector<float> re[2] = {std::vector<float>(c.bins + 1, 7.0f), std::vector<float>(c.bins + 1, 7.0f)};
      std::vector<float> im[2] = {std::vector<float>(c.bins + 1, 7.0f), std::vector<float>(c.bins + 1, 7.0f)};
      builds[build](c.terms, spectra.xp.data(), spectra.hp.data(), c.offset, re[0].data(), im[0].data(), re[1].data(),
                    im[1].data(), c.bins);
      for (std::size_t sum = 0; sum < 2; ++sum) {
        SCOPED_TRACE(sum == 0 ? "this block's sum" : "the next block's");
        for (std::size_t b = 0; b < c.bins; ++b) {
          ASSERT_NEAR(re[sum][b], expectRe[sum][b], 1e-5 * static_cast<double>(c.terms + 1)) << b;
          ASSERT_NEAR(im[sum][b], expectIm[sum][b], 1e-5 * static_cast<double>(c.terms + 1)) << b;
        }
        EXPECT_EQ(re[sum][c.bins], 7.0f);  // nothing written past the bins
        EXPECT_EQ(im[sum][c.bins], 7.0f);
      }
    }
  }
}

// A short filter applied directly, by each kernel build, against the sum worked out in double: frame counts
// around the vector runs of either build (two vectors, one, none, and the last vector again over frames done),
// filter lengths from the shortest up, with and without a base.
TEST(FftKernels, ApplyTapsMatchesTheDirectSum) {
  std::vector<ApplyTapsKernel> builds = {Baseline::GetApplyTaps()};
#if defined(__x86_64__)
  if (HasV3()) builds.push_back(V3::GetApplyTaps());
#endif
  struct Case {
    std::size_t length, frames;
    bool base;
  };
  const Case cases[] = {{8, 1, false},   {8, 7, true},     {8, 8, false},   {16, 15, true},  {16, 16, false},
                        {24, 17, true},  {24, 33, false},  {64, 64, true},  {128, 16, false}, {128, 40, true},
                        {136, 3, false}, {8, 0, true},    {64, 12, true},  {32, 27, false}, {16, 22, true}};
  for (const Case& c : cases) {
    // x holds only the values the frames read.
    const std::vector<float> taps = RandomValues<float>(c.length, 7);
    const std::vector<float> x = RandomValues<float>(c.length - 1 + c.frames, 8);
    const std::vector<float> base = RandomValues<float>(c.frames, 9);
    for (std::size_t build = 0; build < builds.size(); ++build) {
      SCOPED_TRACE(testing::Message() << "build " << build << " length " << c.length << " frames " << c.frames);
      std::vector<float> out(c.frames + 1, 7.0f);
      builds[build](taps.data(), c.length, x.data(), c.base ? base.data() : nullptr, out.data(), c.frames);
      for (std::size_t k = 0; k < c.frames; ++k) {
        double expect = c.base ? base[k] : 0.0;
        for (std::size_t i = 0; i < c.length; ++i) expect += static_cast<double>(taps[i]) * x[k + i];
        ASSERT_NEAR(out[k], expect, 1e-6 * static_cast<double>(c.length)) << k;
      }
      EXPECT_EQ(out[c.frames], 7.0f);  // nothing written past the frames
    }
  }
}

TEST(FftPlanCache, SharesOnePlanPerSizeAcrossThreads) {
  std::vector<std::shared_ptr<const RealPlan<double>>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = PlanCache<double>::Real(960); });
  for (auto& t : threads) t.join();
  for (const auto& plan : seen) EXPECT_EQ(plan, seen[0]);
  EXPECT_EQ(seen[0]->Size(), 960u);
  EXPECT_NE(PlanCache<double>::Complex(960), nullptr);
  EXPECT_EQ(PlanCache<double>::Complex(960), PlanCache<double>::Complex(960));
  EXPECT_NE(PlanCache<float>::Complex(480), PlanCache<float>::Complex(960));
  EXPECT_THROW(PlanCache<float>::Real(7), CException);
  EXPECT_THROW(PlanCache<float>::Real(7), CException);  // a refused size is not cached
}

TEST(FftPlan, OnePlanRunsOnManyThreadsAtOnce) {
  const ComplexPlan<float> plan(4096);
  const auto re = RandomValues<float>(4096, 12), im = RandomValues<float>(4096, 13);
  std::vector<float> expectRe(4096), expectIm(4096), work(plan.WorkSize());
  plan.Forward(re.data(), im.data(), expectRe.data(), expectIm.data(), work.data());
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      std::vector<float> outRe(4096), outIm(4096), own(plan.WorkSize());
      for (int round = 0; round < 20; ++round) {
        plan.Forward(re.data(), im.data(), outRe.data(), outIm.data(), own.data());
        mismatches[t] += outRe != expectRe || outIm != expectIm;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace Kestrune::DSP::Fft
