// Times our complex (split) and real FFT plans against FFTW's measured plans in each of FFTW's layouts
// (interleaved complex and split complex; r2c and c2r for real data), in float and double, and prints,
// per case, our time over that of FFTW's fastest layout. check_ratio gates these ratios.
//
// Benchmark names are kind/who/size: kind is complex_, real_ (forward) or real_inverse_ with the
// precision, who is ours, fftw (interleaved) or fftw_split.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "core/dsp/fft.h"

namespace {

using namespace Kestrune::DSP::Fft;

// Each call starts a new generator from the same seed, so a given length gets the same values in
// every run, and two buffers filled one after the other, such as re and im, hold equal sequences.
template <typename T>
void Fill(T* data, std::size_t n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<T> uniform(-1, 1);
  for (std::size_t i = 0; i < n; ++i) data[i] = uniform(rng);
}

// FFTW's functions of one precision.
template <typename T>
struct Fftw;

// FFTW names its functions differently per precision instead of overloading them, so this gives
// them common names that a template on T can call. Both specializations need the same members,
// because FFT_CASES instantiates every benchmark for float and for double.
template <>
struct Fftw<float> {
  using Plan = fftwf_plan;
  using Complex = fftwf_complex;
  using Dim = fftwf_iodim;
  // Memory from FFTW's allocator is aligned for its SIMD code and has to go back through Free, not
  // delete or std::free.
  static float* Real(std::size_t n) { return fftwf_alloc_real(n); }
  static Complex* Complexes(std::size_t n) { return fftwf_alloc_complex(n); }
  static void Free(void* p) { fftwf_free(p); }
  static Plan Dft(int n, Complex* in, Complex* out) { return fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE); }
  // The guru arguments ask for one dimension (1, d) and no batch (0, nullptr), that is a single
  // transform. There is no direction argument: split plans run forward, and a backward one would
  // swap the real and imaginary pointers.
  static Plan SplitDft(const Dim* d, float* ri, float* ii, float* ro, float* io) {
    return fftwf_plan_guru_split_dft(1, d, 0, nullptr, ri, ii, ro, io, FFTW_MEASURE);
  }
  static Plan R2c(int n, float* in, Complex* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
  static Plan SplitR2c(const Dim* d, float* in, float* ro, float* io) {
    return fftwf_plan_guru_split_dft_r2c(1, d, 0, nullptr, in, ro, io, FFTW_MEASURE);
  }
  static Plan C2r(int n, Complex* in, float* out) { return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE); }
  static Plan SplitC2r(const Dim* d, float* ri, float* ii, float* out) {
    return fftwf_plan_guru_split_dft_c2r(1, d, 0, nullptr, ri, ii, out, FFTW_MEASURE);
  }
  static void Execute(Plan p) { fftwf_execute(p); }
  static void Destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Fftw<double> {
  using Plan = fftw_plan;
  using Complex = fftw_complex;
  using Dim = fftw_iodim;
  static double* Real(std::size_t n) { return fftw_alloc_real(n); }
  static Complex* Complexes(std::size_t n) { return fftw_alloc_complex(n); }
  static void Free(void* p) { fftw_free(p); }
  static Plan Dft(int n, Complex* in, Complex* out) { return fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE); }
  static Plan SplitDft(const Dim* d, double* ri, double* ii, double* ro, double* io) {
    return fftw_plan_guru_split_dft(1, d, 0, nullptr, ri, ii, ro, io, FFTW_MEASURE);
  }
  static Plan R2c(int n, double* in, Complex* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
  static Plan SplitR2c(const Dim* d, double* in, double* ro, double* io) {
    return fftw_plan_guru_split_dft_r2c(1, d, 0, nullptr, in, ro, io, FFTW_MEASURE);
  }
  static Plan C2r(int n, Complex* in, double* out) { return fftw_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE); }
  static Plan SplitC2r(const Dim* d, double* ri, double* ii, double* out) {
    return fftw_plan_guru_split_dft_c2r(1, d, 0, nullptr, ri, ii, out, FFTW_MEASURE);
  }
  static void Execute(Plan p) { fftw_execute(p); }
  static void Destroy(Plan p) { fftw_destroy_plan(p); }
};

// Plan, buffers and work area are made before the loop, so that neither planning nor allocation
// enters the time.
template <typename T>
void OursComplex(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const ComplexPlan<T> plan(n);
  AlignedVector<T> re(n), im(n), outRe(n), outIm(n), work(plan.WorkSize());
  Fill(re.data(), n);
  Fill(im.data(), n);
  for (auto _ : state) {
    plan.Forward(re.data(), im.data(), outRe.data(), outIm.data(), work.data());
    // Lets the output pointer escape; together with ClobberMemory the compiler has to treat the
    // results as read, and can't drop the transform.
    benchmark::DoNotOptimize(outRe.data());
    benchmark::ClobberMemory();
  }
}

template <typename T>
void OursReal(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const RealPlan<T> plan(n);
  AlignedVector<T> in(n), re(plan.BinCount()), im(plan.BinCount()), work(plan.WorkSize());
  Fill(in.data(), n);
  for (auto _ : state) {
    plan.Forward(in.data(), re.data(), im.data(), work.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
}

// The spectrum is filled with random values directly, with no forward transform before it.
template <typename T>
void OursRealInverse(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const RealPlan<T> plan(n);
  AlignedVector<T> re(plan.BinCount()), im(plan.BinCount()), out(n), work(plan.WorkSize());
  Fill(re.data(), re.size());
  Fill(im.data(), im.size());
  for (auto _ : state) {
    plan.Inverse(re.data(), im.data(), out.data(), work.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Runs an FFTW plan over buffers it owns; `make` builds the plan over them.
template <typename T, typename Make>
void TimeFftw(benchmark::State& state, std::size_t inputs, Make make) {
  using F = Fftw<T>;
  const auto n = static_cast<std::size_t>(state.range(0));
  T* buffers[4];
  // Enough for every layout: interleaved complex data takes 2n reals, and the n/2 + 1 bins of a
  // real transform take n + 2. For n = 64 that is 128 and 66, out of 130 allocated.
  for (auto& b : buffers) b = F::Real(2 * n + 2);
  typename F::Plan plan = make(static_cast<int>(n), buffers);  // FFTW_MEASURE overwrites the buffers
  // Has to stay after planning, or the transform would start from whatever the planner left there.
  for (std::size_t i = 0; i < inputs; ++i) Fill(buffers[i], 2 * n + 2);
  for (auto _ : state) {
    F::Execute(plan);
    benchmark::DoNotOptimize(buffers[inputs]);
    benchmark::ClobberMemory();
  }
  F::Destroy(plan);
  for (auto& b : buffers) F::Free(b);
}

// A reference to the whole array keeps its length in the type, and the const pointers stop a
// lambda from replacing one that TimeFftw frees later.
template <typename T>
using Buffers = T* const (&)[4];

// FFTW's complex type is an array of two reals, so element k lies at p[2k] (real) and p[2k + 1]
// (imaginary).
template <typename T>
typename Fftw<T>::Complex* AsComplex(T* p) {
  return reinterpret_cast<typename Fftw<T>::Complex*>(p);
}

template <typename T>
void FftwComplex(benchmark::State& state) {
  TimeFftw<T>(state, 1, [](int n, Buffers<T> b) { return Fftw<T>::Dft(n, AsComplex(b[0]), AsComplex(b[1])); });
}

template <typename T>
void FftwSplitComplex(benchmark::State& state) {
  TimeFftw<T>(state, 2, [](int n, Buffers<T> b) {
    // Length, input stride and output stride. The strides are 1 because the real and imaginary
    // parts each fill an array of their own without gaps.
    const typename Fftw<T>::Dim dim{n, 1, 1};
    return Fftw<T>::SplitDft(&dim, b[0], b[1], b[2], b[3]);
  });
}

template <typename T>
void FftwReal(benchmark::State& state) {
  TimeFftw<T>(state, 1, [](int n, Buffers<T> b) { return Fftw<T>::R2c(n, b[0], AsComplex(b[1])); });
}

template <typename T>
void FftwSplitReal(benchmark::State& state) {
  TimeFftw<T>(state, 1, [](int n, Buffers<T> b) {
    const typename Fftw<T>::Dim dim{n, 1, 1};
    return Fftw<T>::SplitR2c(&dim, b[0], b[1], b[2]);
  });
}

// FFTW's c2r plans may overwrite their input (its default, and its fastest); the timing does not depend
// on the values.
template <typename T>
void FftwRealInverse(benchmark::State& state) {
  TimeFftw<T>(state, 1, [](int n, Buffers<T> b) { return Fftw<T>::C2r(n, AsComplex(b[0]), b[1]); });
}

template <typename T>
void FftwSplitRealInverse(benchmark::State& state) {
  TimeFftw<T>(state, 2, [](int n, Buffers<T> b) {
    const typename Fftw<T>::Dim dim{n, 1, 1};
    return Fftw<T>::SplitC2r(&dim, b[0], b[1], b[2]);
  });
}

// The gated sizes (check_ratio lists them too), then sizes reported for information.
void Sizes(benchmark::internal::Benchmark* b, bool evenOnly) {
  // Doubles from 2^6 to 2^16, which makes 11 sizes.
  for (long n = 64; n <= 65536; n *= 2) b->Arg(n);
  for (const long n : {480L, 960L, 4374L, 1000L, 2187L, 17496L, 36000L}) {
    // Of these only 2187 (3^7) is odd. The real transforms skip it for FFTW as well as for ours,
    // so every size they run has all three timings.
    if (!evenOnly || n % 2 == 0) b->Arg(n);
  }
}
// Apply takes a function of the benchmark alone, so these two wrappers supply the flag.
void AllSizes(benchmark::internal::Benchmark* b) { Sizes(b, false); }
void EvenSizes(benchmark::internal::Benchmark* b) { Sizes(b, true); }

// The suffix has to be a string literal, since it is joined to its neighbours by literal
// concatenation. RatioReporter splits these names at the slashes and looks up ours, fftw and
// fftw_split by spelling, so a renamed case would drop out of its table.
#define FFT_CASES(T, suffix)                                                                           \
  BENCHMARK(OursComplex<T>)->Name("complex_" suffix "/ours")->Apply(AllSizes);                         \
  BENCHMARK(FftwComplex<T>)->Name("complex_" suffix "/fftw")->Apply(AllSizes);                         \
  BENCHMARK(FftwSplitComplex<T>)->Name("complex_" suffix "/fftw_split")->Apply(AllSizes);              \
  BENCHMARK(OursReal<T>)->Name("real_" suffix "/ours")->Apply(EvenSizes);                              \
  BENCHMARK(FftwReal<T>)->Name("real_" suffix "/fftw")->Apply(EvenSizes);                              \
  BENCHMARK(FftwSplitReal<T>)->Name("real_" suffix "/fftw_split")->Apply(EvenSizes);                   \
  BENCHMARK(OursRealInverse<T>)->Name("real_inverse_" suffix "/ours")->Apply(EvenSizes);               \
  BENCHMARK(FftwRealInverse<T>)->Name("real_inverse_" suffix "/fftw")->Apply(EvenSizes);               \
  BENCHMARK(FftwSplitRealInverse<T>)->Name("real_inverse_" suffix "/fftw_split")->Apply(EvenSizes)

FFT_CASES(float, "float");
FFT_CASES(double, "double");

// The console output plus a closing table: per case, our time over that of FFTW's fastest layout.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Prints the runs as usual, then keeps the lowest CPU time of each case and contender, so
  // repetitions count by their fastest run.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Aggregates such as the mean or median over repetitions are not timings of their own, and a
      // failed run has none to offer.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();  // kind/who/size
      // For real_inverse_float/fftw_split/4374 the slashes are at 18 and 29, giving the kind
      // real_inverse_float, the contender fftw_split and the size 4374. Without any slash, first +
      // 1 wraps to 0, the second search fails too and the name is skipped.
      const auto first = name.find('/'), second = name.find('/', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string kind = name.substr(0, first), who = name.substr(first + 1, second - first - 1);
      // stol stops at the first character that is not a digit, so anything the library appends
      // after the size is ignored.
      const long size = std::stol(name.substr(second + 1));
      // emplace inserts the huge start value only for a contender not seen yet and otherwise
      // returns the stored entry, so the first real time replaces it and later ones only lower it.
      double& fastest = m_times[{kind, size}].emplace(who, 1e300).first->second;
      fastest = std::min(fastest, run.GetAdjustedCPUTime());
    }
  }
  // Rows come out sorted by kind and then by size, the order of the map's keys.
  void Finalize() override {
    std::printf("\n%-20s %8s %12s %12s %12s %8s\n", "transform", "size", "ours", "fftw", "fftw_split", "ratio");
    for (const auto& [key, times] : m_times) {
      const auto ours = times.find("ours"), fftw = times.find("fftw"), split = times.find("fftw_split");
      // A benchmark filter can leave a contender out; without all three there is no ratio to
      // print.
      if (ours == times.end() || fftw == times.end() || split == times.end()) continue;
      // Below 1 ours is faster. With ours at 300, fftw at 400 and fftw_split at 250, the ratio is
      // 300 / 250 = 1.2.
      std::printf("%-20s %8ld %12.1f %12.1f %12.1f %8.3f\n", key.first.c_str(), key.second, ours->second, fftw->second,
                  split->second, ours->second / std::min(fftw->second, split->second));
    }
    ConsoleReporter::Finalize();
  }

 private:
  // From kind and size to the lowest time of each contender.
  std::map<std::pair<std::string, long>, std::map<std::string, double>> m_times;
};

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the run can be given RatioReporter. Initialize
// removes the flags it knows, and whatever is left ends the program with 1.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
