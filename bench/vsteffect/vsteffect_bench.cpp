// processReplacing of the VST effect as the test host calls it, on 64-frame stereo blocks at 48 kHz, its active
// engine correcting with 65536-tap kernels and every stage but the mono mix running: the chain's own figure plus
// the wrapper's. Reports the percentage of one core (cpu_percent, from the thread's processor time).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/decayingkernels.h"
#include "core/shared/tests/support/uniformnoise.h"
#include "bench/support/threadseconds.h"
#include "platform/vst/testhost/vstinstance.h"
#include "platform/vst/testhost/vstmodule.h"
#include "platform/win32/scopedlocalappdata.h"
#include "plugin/wrapper/vst/vsteffect.h"

namespace {

using Kestrune::Testing::UniformNoise;
using Platform::Vst::VstInstance;
using Platform::Vst::VstModule;

constexpr int kRate = 48000;
constexpr int kBlock = 64;

// Stereo noise in, separate outputs, as a host hands them over.
class Buffers {
 public:
  Buffers() : in_{UniformNoise(kBlock, 1, 0.5f), UniformNoise(kBlock, 2, 0.5f)}, out_(2, std::vector<float>(kBlock)) {
    for (int c = 0; c < 2; ++c) {
      inputs_[c] = in_[c].data();
      outputs_[c] = out_[c].data();
    }
  }
  void Process(Platform::Vst::EffectRecord* record) {
    record->processReplacing(record, inputs_, outputs_, kBlock);
    benchmark::DoNotOptimize(out_[0].data());
    benchmark::DoNotOptimize(out_[1].data());
  }

 private:
  std::vector<std::vector<float>> in_, out_;
  float* inputs_[2];
  float* outputs_[2];
};

void Prepare(VstInstance& effect) {
  effect.Open();
  effect.SetSampleRate(static_cast<float>(kRate));
  effect.SetBlockSize(kBlock);
  effect.Resume();
  effect.SetParameter(0, 0.0f);  // calibration on
}

void Time(benchmark::State& state, VstInstance& effect) {
  Buffers buffers;
  for (int i = 0; i < 2 * kRate / kBlock; ++i) buffers.Process(effect.Record());  // past priming and fades
  const double start = Kestrune::Bench::ThreadSeconds();
  for (auto _ : state) buffers.Process(effect.Record());
  const double audioSeconds = static_cast<double>(state.iterations()) * kBlock / kRate;
  state.counters["cpu_percent"] = 100.0 * (Kestrune::Bench::ThreadSeconds() - start) / audioSeconds;
}

void BM_EffectWith65536Taps(benchmark::State& state) {
  Platform::CScopedLocalAppData root;
  auto module = VstModule::FromEntry(&Kestrune::Wrapper::VstEffect::Create);
  auto effect = module->Instantiate();
  Prepare(*effect);
  auto& wrapper = dynamic_cast<Kestrune::Wrapper::VstEffect&>(
      *static_cast<Kestrune::Vst::AudioEffect*>(effect->Record()->object));
  Kestrune::DSP::StreamProcessor& engine = wrapper.GetProcessor().GetActiveEngine();
  Kestrune::DSP::CFirConfigurator::Contents levels;  // level offsets and a listening-spot delay
  levels.sensitivity[0] = 89.1f;
  levels.sensitivity[1] = 112.2f;
  levels.delayMs[0] = 2.5f;
  levels.loaded = true;
  engine.SetCalibrationProfile(Kestrune::DSP::CFirConfigurator(levels));
  engine.SetAvoidClipping(false);  // the boost stays, so the compressor runs
  engine.SetOutputGain(-3.0f);
  engine.GetImplementation().SetCorrectionFilters(Kestrune::Bench::DecayingKernels(1));
  Buffers().Process(effect->Record());  // takes the configuration
  using Kestrune::DSP::Processor::StageBits;
  if (engine.GetProcessChain().GetEnableMask() != (Kestrune::DSP::Processor::AllStages & ~StageBits::MonoMix))
    return state.SkipWithError(("not every stage is in the chain: " + std::to_string(engine.GetProcessChain().GetEnableMask())).c_str());
  Time(state, *effect);
  effect->Close();
}
BENCHMARK(BM_EffectWith65536Taps);

}  // namespace

BENCHMARK_MAIN();
