#include "core/dsp/processchain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "core/dsp/balancestage.h"
#include "core/dsp/compressor.h"
#include "core/dsp/firstage.h"
#include "core/dsp/limiter.h"
#include "core/dsp/outputgain.h"
#include "core/dsp/outputmeter.h"
#include "core/dsp/tests/samplesequal.h"
#include "core/shared/tests/support/uniformnoise.h"

namespace Kestrune::DSP::Processor {
namespace {

using Testing::UniformNoise;

constexpr uint64_t Rate = 48000;
constexpr uint32_t Block = 64;
constexpr uint32_t RampFrames = 960;  // 20 ms

struct Gains {
  float balance[2];
  float output;
};

std::unique_ptr<ChainConfig> Config(uint32_t channels, const Gains& gains, bool compressor, bool newLayout) {
  auto config = std::make_unique<ChainConfig>();
  config->channels = channels;
  config->sampleRate = Rate;
  config->blockSize = Block;
  config->enabled = true;
  config->stageMask = StageBits::Balance | StageBits::OutputGain;
  if (compressor) config->stageMask = config->stageMask | StageBits::Compressor;
  config->balanceGain[0] = gains.balance[0];
  config->balanceGain[1] = gains.balance[1];
  config->outputGain = gains.output;
  if (newLayout) config->CreateRuntime();
  return config;
}

constexpr uint32_t PastFadeIn = 16 * Block;  // frames until a new chain has faded in from the dry input

// Silent calls of a block each until the chain has faded in.
void PlaySilence(ProcessChain& chain, uint32_t channels) {
  std::vector<float> quiet[2] = {std::vector<float>(Block), std::vector<float>(Block)};
  for (uint32_t done = 0; done < PastFadeIn; done += Block) {
    float* io[2] = {quiet[0].data(), quiet[1].data()};
    ASSERT_TRUE(chain.Process(std::span<float* const>(io, channels), Block));
  }
}

// The balance, output gain, compressor and limiter, each in a pass of its own, over the chain's sections.
class SeparateStages {
 public:
  void Configure(const Gains& gains, bool compressor, uint32_t rampFrames) {
    m_balance.Configure(gains.balance, rampFrames);
    m_output.Configure(gains.output, rampFrames);
    m_compressor.Configure(compressor, rampFrames);
  }

  void Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(frames - done, Block - static_cast<uint32_t>(m_position % Block));
      float* section[2] = {channels[0] + done, channelCount > 1 ? channels[1] + done : nullptr};
      m_balance.Process(section, channelCount, n);
      m_output.Process(section, channelCount, n);
      if (m_compressor.IsActive()) m_compressor.Process(section, channelCount, n);
      m_limiter.Process(section, channelCount, n, m_meter);
      m_position += n;
      done += n;
    }
  }

  // Frames the chain ran on silence, which leaves every stage's state as it was.
  void Skip(uint32_t frames) { m_position += frames; }

 private:
  BalanceStage m_balance;
  OutputGain m_output;
  Compressor m_compressor{Rate};
  Limiter m_limiter{Rate};
  OutputMeter m_meter;
  uint64_t m_position = 0;
};

// Whether the balance and output gain are steady, and so taken in the compressor's passes, or ramping, the
// chain gives bit for bit what the stages give in passes of their own: the balance ramping, the gain
// ramping, both, and both going to 1 (after which the compressor runs alone), or the compressor fading in
// or out under steady gains, on one channel and two, in calls of any size, on a signal below the knee and
// over it.
TEST(ProcessChainTest, SteadyOrRampingGainsGiveWhatSeparateStagesGive) {
  struct Case {
    const char* name;
    Gains from, to;
    bool compressorFrom = true, compressorTo = true;
  };
  const Case cases[] = {
      {"balance ramps", {{0.8f, 1.0f}, 1.4f}, {{0.6f, 1.0f}, 1.4f}},
      {"gain ramps", {{0.8f, 1.0f}, 1.4f}, {{0.8f, 1.0f}, 1.2f}},
      {"both ramp from 1", {{1.0f, 1.0f}, 1.0f}, {{1.0f, 0.7f}, 1.3f}},
      {"both ramp to 1", {{0.8f, 0.9f}, 1.4f}, {{1.0f, 1.0f}, 1.0f}},
      {"gain alone", {{1.0f, 1.0f}, 0.9f}, {{1.0f, 1.0f}, 1.5f}},
      {"compressor leaves", {{0.8f, 1.0f}, 1.4f}, {{0.8f, 1.0f}, 1.4f}, true, false},
      {"compressor joins", {{1.0f, 0.7f}, 1.3f}, {{1.0f, 0.7f}, 1.3f}, false, true},
  };
  constexpr uint32_t sizes[] = {1, 17, 64, 65, 300, 5};
  constexpr std::size_t steadyFrames = 2000, length = steadyFrames + 3 * RampFrames;
  for (const Case& c : cases) {
    for (const uint32_t channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", channels " << channels);
      std::vector<float> got[2], expected[2];
      for (uint32_t ch = 0; ch < channels; ++ch) {
        got[ch].resize(length);
        for (std::size_t i = 0; i < length; ++i) {
          const float level = (i / 700) % 2 ? 0.3f : 1.6f;
          got[ch][i] = level * std::sin((0.01f + 0.013f * static_cast<float>(ch)) * static_cast<float>(i));
        }
        expected[ch] = got[ch];
      }

      ProcessChain chain;
      chain.Publish(Config(channels, c.from, c.compressorFrom, true));
      ASSERT_NO_FATAL_FAILURE(PlaySilence(chain, channels));
      SeparateStages stages;
      stages.Configure(c.from, c.compressorFrom, 0);
      stages.Skip(PastFadeIn);

      bool switched = false;
      for (std::size_t done = 0, call = 0; done < length; ++call) {
        if (!switched && done >= steadyFrames) {
          chain.Publish(Config(channels, c.to, c.compressorTo, false));
          stages.Configure(c.to, c.compressorTo, RampFrames);
          switched = true;
        }
        const auto frames = std::min<uint32_t>(sizes[call % 6], static_cast<uint32_t>(length - done));
        float* io[2] = {got[0].data() + done, channels > 1 ? got[1].data() + done : nullptr};
        ASSERT_TRUE(chain.Process(std::span<float* const>(io, channels), frames));
        float* in[2] = {expected[0].data() + done, channels > 1 ? expected[1].data() + done : nullptr};
        stages.Process(in, channels, frames);
        done += frames;
      }
      for (uint32_t ch = 0; ch < channels; ++ch) EXPECT_TRUE(SamplesEqual(expected[ch], got[ch])) << "channel " << ch;
    }
  }
}

// A mono chain with a correction filter of 200 taps, in blocks of `block`.
std::unique_ptr<ChainConfig> FilterConfig(uint32_t block) {
  auto config = std::make_unique<ChainConfig>();
  config->channels = 1;
  config->sampleRate = Rate;
  config->blockSize = block;
  config->enabled = true;
  config->stageMask = static_cast<uint32_t>(StageBits::FirCorrection);
  config->firCapacity = 256;
  std::vector<float> taps(200);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    taps[i] = std::pow(0.97f, static_cast<float>(i)) * (i % 3 ? 0.3f : -0.2f);
  }
  auto kernels = std::make_shared<FirKernelSet>();
  kernels->channel[0] = std::make_unique<ConvolverKernel>(MakeConvolverLayout(block, Rate, 256), taps, 0);
  config->kernels = std::move(kernels);
  config->CreateRuntime();
  return config;
}

// The output of calls of `frames` each over `input`.
std::vector<float> Calls(ProcessChain& chain, std::vector<float> input, std::size_t frames) {
  for (std::size_t done = 0; done < input.size(); done += frames) {
    float* channel[1] = {input.data() + done};
    EXPECT_TRUE(chain.Process(channel, std::min(frames, input.size() - done)));
  }
  return input;
}

// After a hard reset the sections start on a fresh block: two chains whose calls were of other sizes
// before it give the same output after it.
TEST(ProcessChainTest, AHardResetStartsTheBlocksAfresh) {
  ProcessChain chains[2];
  const std::size_t sizes[2] = {37, 64};
  std::vector<float> out[2];
  for (int k = 0; k < 2; ++k) {
    chains[k].Publish(FilterConfig(Block));
    Calls(chains[k], UniformNoise(40 * sizes[k], 2, 0.5f), sizes[k]);
    chains[k].RequestHardReset();
    out[k] = Calls(chains[k], UniformNoise(10000, 3, 0.5f), 50);
  }
  EXPECT_TRUE(SamplesEqual(out[0], out[1]));
}

// A block size of 0 runs as blocks of one frame.
TEST(ProcessChainTest, BlockSizeZeroRunsAsBlocksOfOneFrame) {
  ProcessChain chains[2];
  chains[0].Publish(FilterConfig(0));
  chains[1].Publish(FilterConfig(1));
  const std::vector<float> input = UniformNoise(2048, 4, 0.5f);
  EXPECT_TRUE(SamplesEqual(Calls(chains[1], input, 256), Calls(chains[0], input, 256)));
}

#if defined(__SSE__)
// The calls flush denormals whatever the caller's modes are, and leave them as they were: with flushing off,
// with either of its two modes on, or with both. Either mode alone leaves samples unflushed: a gain lifts
// denormal inputs into the normal range unless they are read as zero, and a cut takes normal inputs below it
// unless results flush to zero.
TEST(ProcessChainTest, CallsFlushDenormalsAndLeaveTheCallersModes) {
  constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
  constexpr unsigned int statusFlags = 0x003f;  // raised by the arithmetic, not modes
  struct Case {
    const char* name;
    float gain, sample;
  };
  const Case cases[] = {{"lift", 8.0f, 4e-39f}, {"cut", 0.25f, 2e-38f}};
  const unsigned int saved = _mm_getcsr();
  for (const Case& c : cases) {
    for (const unsigned int modes : {0u, flushToZero, denormalsAreZero, flushToZero | denormalsAreZero}) {
      SCOPED_TRACE(testing::Message() << c.name << ", modes " << modes);
      ProcessChain chain;
      chain.Publish(Config(2, {{1.0f, 1.0f}, c.gain}, false, true));
      ASSERT_NO_FATAL_FAILURE(PlaySilence(chain, 2));
      std::vector<float> left(Block, c.sample), right(Block, -c.sample);
      float* io[2] = {left.data(), right.data()};
      const unsigned int caller = (saved & ~(flushToZero | denormalsAreZero | statusFlags)) | modes;
      _mm_setcsr(caller);
      const bool processed = chain.Process(io, Block);
      const unsigned int after = _mm_getcsr();
      _mm_setcsr(saved);
      EXPECT_TRUE(processed);
      EXPECT_EQ(caller & ~statusFlags, after & ~statusFlags);
      EXPECT_EQ(0, std::count_if(left.begin(), left.end(), [](float x) { return x != 0.0f; }) +
                       std::count_if(right.begin(), right.end(), [](float x) { return x != 0.0f; }));
    }
  }
}
#endif

}  // namespace
}  // namespace Kestrune::DSP::Processor
