/*
 * Answers JUCE's position queries from the host's transport. Each answer is built anew, and the
 * tick, loop and sample positions are set only when the transport reports them, so the processor
 * can tell an unknown position from zero.
 */
#include "plugin/wrapper/aax/juceaax_playhead.h"

#include <cstdint>

namespace Kestrune::Wrapper::Aax {
namespace {

// Divides host ticks into quarter notes: 1440000 ticks become 1.5.
constexpr double kTicksPerQuarterNote = 960000.0;

}  // namespace

juce::Optional<juce::AudioPlayHead::PositionInfo> JuceAAX_PlayHead::getPosition() const {
  using Kestrune::Aax::kSuccess;
  Kestrune::Aax::AAX_ITransport* transport = effect_ != nullptr ? effect_->Transport() : nullptr;
  if (transport == nullptr) return {};
  PositionInfo info;

  double tempo = 0.0;
  transport->GetTempo(&tempo);
  info.setBpm(tempo);

  // These starting values stay in place if the transport leaves them unwritten.
  int32_t numerator = 4, denominator = 4;
  transport->GetMeter(&numerator, &denominator);
  info.setTimeSignature(TimeSignature{numerator, denominator});

  // A transport that does not answer counts as stopped.
  bool playing = false;
  const bool running = transport->IsPlaying(&playing) == kSuccess && playing;
  info.setIsPlaying(running);

  int64_t ticks = 0;
  if (transport->GetTickPosition(&ticks) == kSuccess) info.setPpqPosition(static_cast<double>(ticks) / kTicksPerQuarterNote);

  bool looping = false;
  int64_t loopStart = 0, loopEnd = 0;
  if (transport->GetLoop(&looping, &loopStart, &loopEnd) == kSuccess) {
    info.setIsLooping(looping);
    info.setLoopPoints(LoopPoints{static_cast<double>(loopStart) / kTicksPerQuarterNote,
                                  static_cast<double>(loopEnd) / kTicksPerQuarterNote});
  }

  int64_t sample = 0;
  bool known = !running && transport->GetStoppedSamplePosition(&sample) == kSuccess;
  // Also the fallback when a stopped transport gives no stopped position.
  if (!known) known = transport->GetSamplePosition(&sample) == kSuccess;
  if (known) {
    info.setTimeInSamples(sample);
    const float rate = sampleRate_ != nullptr ? *sampleRate_ : 0.0f;
    // At a rate of 48000, sample 96000 is 2 seconds; without a positive rate the time stays unset.
    if (rate > 0.0f) info.setTimeInSeconds(static_cast<double>(sample) / rate);
  }
  return info;
}

}  // namespace Kestrune::Wrapper::Aax
