// Ten seconds of virtual audio through the engine's render writer on the simulated headphones: the
// wall time it takes, how many times faster than real time that is, and what the journal grows by.
#include <benchmark/benchmark.h>

#include "core/audio/tests/renderscenario.h"

namespace {

void RenderTenSeconds(benchmark::State& state) {
  constexpr double kSeconds = 10;
  double journalBytes = 0;
  double journalEntries = 0;
  for (auto _ : state) {
    Platform::Sim::CScopedMachine machine;
    const auto submitted = Kestrune::Audio::Testing::RenderSine(*machine, kSeconds);
    benchmark::DoNotOptimize(submitted.data());
    journalBytes = static_cast<double>(machine->GetJournal().Bytes());
    journalEntries = static_cast<double>(machine->GetJournal().Size());
  }
  state.counters["virtual_seconds"] = kSeconds;
  state.counters["times_real_time"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["journal_bytes_per_second"] = journalBytes / kSeconds;
  state.counters["journal_entries_per_second"] = journalEntries / kSeconds;
}
BENCHMARK(RenderTenSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
