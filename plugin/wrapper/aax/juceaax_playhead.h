#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/aax/aax_ceffectparameters.h"

namespace Kestrune::Wrapper::Aax {

// The processor's play head over the host's transport: tempo (0 when unknown), meter (4/4 when unknown),
// playing, the tick position and loop in quarter notes, the sample position (while stopped the stopped
// position, else the current one) and the time in seconds at the host's rate.
class JuceAAX_PlayHead : public juce::AudioPlayHead {
 public:
  // The effect's transport wrapper (none outside Initialize ... Uninitialize: no position then) and rate are
  // read at each call.
  void Bind(const Kestrune::Aax::AAX_CEffectParameters* effect, const float* sampleRate) {
    effect_ = effect;
    sampleRate_ = sampleRate;
  }
  juce::Optional<PositionInfo> getPosition() const override;

 private:
  const Kestrune::Aax::AAX_CEffectParameters* effect_ = nullptr;
  const float* sampleRate_ = nullptr;
};

}  // namespace Kestrune::Wrapper::Aax
