// Times our complex (split) and real FFT plans against FFTW's measured plans and prints, per size,
// our time over FFTW's. check_ratio gates the float power-of-two sizes on these figures.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "core/dsp/fft.h"

namespace {

using namespace Kestrune::DSP::Fft;

template <typename T>
void Fill(T* data, std::size_t n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<T> uniform(-1, 1);
  for (std::size_t i = 0; i < n; ++i) data[i] = uniform(rng);
}

template <typename T>
void OursComplex(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const ComplexPlan<T> plan(n);
  AlignedVector<T> re(n), im(n), outRe(n), outIm(n), work(plan.WorkSize());
  Fill(re.data(), n);
  Fill(im.data(), n);
  for (auto _ : state) {
    plan.Forward(re.data(), im.data(), outRe.data(), outIm.data(), work.data());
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

void FftwComplexFloat(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  float* buffers[4];
  for (auto& b : buffers) b = fftwf_alloc_real(n);
  fftwf_iodim dim{n, 1, 1};
  fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, buffers[0], buffers[1], buffers[2], buffers[3],
                                              FFTW_MEASURE);
  Fill(buffers[0], n);
  Fill(buffers[1], n);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(buffers[2]);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  for (auto& b : buffers) fftwf_free(b);
}

void FftwComplexDouble(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double* buffers[4];
  for (auto& b : buffers) b = fftw_alloc_real(n);
  fftw_iodim dim{n, 1, 1};
  fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, buffers[0], buffers[1], buffers[2], buffers[3],
                                            FFTW_MEASURE);
  Fill(buffers[0], n);
  Fill(buffers[1], n);
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(buffers[2]);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  for (auto& b : buffers) fftw_free(b);
}

void FftwRealFloat(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  Fill(in, n);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

void FftwRealDouble(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  Fill(in, n);
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}

// Power-of-two sizes (gated on float) and other friendly sizes (information only).
void Sizes(benchmark::internal::Benchmark* b, bool evenOnly) {
  for (long n = 256; n <= 65536; n *= 2) b->Arg(n);
  for (const long n : {1000L, 2187L, 4374L, 17496L, 36000L}) {
    if (!evenOnly || n % 2 == 0) b->Arg(n);
  }
}
void AllSizes(benchmark::internal::Benchmark* b) { Sizes(b, false); }
void EvenSizes(benchmark::internal::Benchmark* b) { Sizes(b, true); }

BENCHMARK(OursComplex<float>)->Name("complex_float/ours")->Apply(AllSizes);
BENCHMARK(FftwComplexFloat)->Name("complex_float/fftw")->Apply(AllSizes);
BENCHMARK(OursReal<float>)->Name("real_float/ours")->Apply(EvenSizes);
BENCHMARK(FftwRealFloat)->Name("real_float/fftw")->Apply(EvenSizes);
BENCHMARK(OursComplex<double>)->Name("complex_double/ours")->Apply(AllSizes);
BENCHMARK(FftwComplexDouble)->Name("complex_double/fftw")->Apply(AllSizes);
BENCHMARK(OursReal<double>)->Name("real_double/ours")->Apply(EvenSizes);
BENCHMARK(FftwRealDouble)->Name("real_double/fftw")->Apply(EvenSizes);

// The console output plus a closing table of our time over FFTW's per transform kind and size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();  // kind/who/size
      const auto first = name.find('/'), second = name.find('/', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string kind = name.substr(0, first), who = name.substr(first + 1, second - first - 1);
      const long size = std::stol(name.substr(second + 1));
      m_times[{kind, size}][who] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    std::printf("\n%-16s %8s %12s %12s %8s\n", "transform", "size", "ours", "fftw", "ratio");
    for (const auto& [key, times] : m_times) {
      const auto ours = times.find("ours"), fftw = times.find("fftw");
      if (ours == times.end() || fftw == times.end()) continue;
      std::printf("%-16s %8ld %12.3f %12.3f %8.3f\n", key.first.c_str(), key.second, ours->second, fftw->second,
                  ours->second / fftw->second);
    }
    ConsoleReporter::Finalize();
  }

 private:
  std::map<std::pair<std::string, long>, std::map<std::string, double>> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
