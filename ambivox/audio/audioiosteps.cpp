#include "ambivox/audio/audioiosteps.h"

namespace Kestrune::Audio {

namespace {

bool IsDspFormat(const CAudioStreamFormat& f, uint64_t channels) {
  return f.bitsPerSample == 32 && f.channelCount == channels && f.channelLayout == ChannelLayoutFromChannelCount(channels) &&
         f.sampleLayout == kSampleLayoutPlanar && f.isFloat;
}

}  // namespace

SAudioIOSteps SAudioIOSteps::Choose(const CAudioStreamFormat& input, const CAudioStreamFormat& output,
                                    uint32_t bufferFrames, uint64_t preBufferCount) {
  SAudioIOSteps s;
  s.formatsMatch = input.sampleRate == output.sampleRate && input.bitsPerSample == output.bitsPerSample &&
                   input.channelCount == output.channelCount && input.channelLayout == output.channelLayout &&
                   input.sampleLayout == output.sampleLayout && input.isFloat == output.isFloat;
  s.inputIsDsp = input.bitsPerSample == 32 && input.channelLayout == ChannelLayoutFromChannelCount(input.channelCount) &&
                 input.sampleLayout == kSampleLayoutPlanar && input.isFloat;
  s.outputIsDsp = output.sampleRate == input.sampleRate && IsDspFormat(output, input.channelCount);
  s.writeDirect = s.outputIsDsp && !s.formatsMatch;
  s.steps.push_back(Read);
  if (s.formatsMatch) s.steps.push_back(Recycle);
  if (!s.inputIsDsp) s.steps.push_back(ConvertIn);
  s.steps.push_back(Dsp);
  if (!s.outputIsDsp) s.steps.push_back(ConvertOut);
  s.steps.push_back(Write);
  s.bufferMs = static_cast<float>(bufferFrames) * 1000.0f / static_cast<float>(input.sampleRate);
  s.thresholdMs = s.bufferMs * kThresholdBuffers + static_cast<float>(preBufferCount) * s.bufferMs;
  return s;
}

}  // namespace Kestrune::Audio
