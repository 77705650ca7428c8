// Interleaved integer <-> planar float conversion of a stereo block: the per-sample iterator path against the
// whole-channel path. Items are frames, so the rate reads as frames per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/channelconversion.h"

namespace {

using namespace Kestrune::Audio;

constexpr uint64_t kChannels = 2;
constexpr uint64_t kFrames = 480;  // 10 ms at 48 kHz

struct SBuffers {
  std::unique_ptr<IAudioSampleBuffer> interleaved;
  std::unique_ptr<IAudioSampleBuffer> planar;
};

// Fills the planar side and converts it into the interleaved one, so both hold the same signal and
// either can be the source.
SBuffers MakeBuffers(uint64_t bits) {
  SBuffers buffers{CreateInterleavedAudioSampleBuffer(bits, kChannels, kFrames, false),
                   CreatePlanarAudioSampleBuffer(32, kChannels, kFrames, true)};
  for (uint64_t c = 0; c < kChannels; ++c) {
    auto it = buffers.planar->GetChannelIterator(c);
    for (uint64_t f = 0; f < kFrames; ++f, it->Next()) {
      // The peak of 0.9 stays below full scale, and the phase moves by one radian per channel:
      // frame 0 is 0 on channel 0 and about 0.757 on channel 1.
      it->GetSample().Set(0.9f * std::sin(0.05f * float(f) + float(c)));
    }
  }
  ConvertSamples(*buffers.planar, *buffers.interleaved, kFrames);
  return buffers;
}

// Goes channel by channel with new iterators, whose creation is therefore part of the timed work.
// CopySamples takes the destination first, ConvertSamples the source.
void CopyWithIterators(IAudioSampleBuffer& source, IAudioSampleBuffer& destination) {
  for (uint64_t c = 0; c < kChannels; ++c) {
    auto to = destination.GetChannelIterator(c);
    auto from = source.GetChannelIterator(c);
    CopySamples(*to, *from, kFrames);
  }
}

// Call it after the timing loop, when the iteration count is final. A frame counts once whatever
// its channels: 1000 iterations make 480000 items.
void Finish(benchmark::State& state, IAudioSampleBuffer& written) {
  benchmark::DoNotOptimize(written.GetChannelIterator(0)->GetPointer());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

void IteratorsToFloat(benchmark::State& state) {
  SBuffers b = MakeBuffers(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    CopyWithIterators(*b.interleaved, *b.planar);
    benchmark::ClobberMemory();
  }
  Finish(state, *b.planar);
}

// Does the same conversion as IteratorsToFloat on equal data, so their rates compare directly.
void WholeChannelsToFloat(benchmark::State& state) {
  SBuffers b = MakeBuffers(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    ConvertSamples(*b.interleaved, *b.planar, kFrames);
    benchmark::ClobberMemory();
  }
  Finish(state, *b.planar);
}

// The planar source is only read, so every iteration converts the same signal.
void IteratorsFromFloat(benchmark::State& state) {
  SBuffers b = MakeBuffers(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    CopyWithIterators(*b.planar, *b.interleaved);
    benchmark::ClobberMemory();
  }
  Finish(state, *b.interleaved);
}

void WholeChannelsFromFloat(benchmark::State& state) {
  SBuffers b = MakeBuffers(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    ConvertSamples(*b.planar, *b.interleaved, kFrames);
    benchmark::ClobberMemory();
  }
  Finish(state, *b.interleaved);
}

// The argument is the integer side's bits per sample.
BENCHMARK(IteratorsToFloat)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(WholeChannelsToFloat)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(IteratorsFromFloat)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(WholeChannelsFromFloat)->Arg(16)->Arg(24)->Arg(32);

}  // namespace
