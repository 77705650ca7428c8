#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/aax/aax_ceffectparameters.h"
#include "plugin/wrapper/aax/juceaax_playhead.h"
#include "plugin/wrapper/common/pluginmessagethread.h"

class JuceAudioProcessor;

namespace Kestrune::Wrapper::Aax {

using namespace Kestrune::Aax;

// The project's own identifier on the effect, through which the plug-in's GUI finds the effect's processor.
constexpr IID kIidJuceAaxProcessor{0x6B657374, 0x7275, 0x6E65, {0x61, 0x61, 0x78, 0x70, 0x72, 0x6F, 0x63, 0x31}};

// The plug-in's effect-parameters object: the effect base over the plug-in's audio processor, which it makes
// (and deletes) on the message thread. The processor's parameters are the host's parameters "0" to "2"
// beside the base's bypass; its state is the second chunk, 'juce'.
class JuceAAX_Processor : public AAX_CEffectParameters, private juce::AudioProcessorListener {
 public:
  static constexpr uint32_t kStateChunkId = FourCC("juce");
  // The block size the processor is prepared with; the host's blocks reach it unsplit.
  static constexpr int kPreparedBlockSize = 1024;

  // The creator registered with id 0: a new object (count 0), or null when the processor cannot be made.
  static IACFUnknown* Create();
  // The processing procedure registered with the component.
  static void Process(void* const* begin, const void* end);

  JuceAAX_Processor();
  ~JuceAAX_Processor() override;

  // Slot 48: reads the rate and layouts, prepares the processor, reports its latency and builds the
  // parameters.
  Result InitializeEffect() override;
  // Slots replaced for the processor's parameters; the bypass (and any identifier that is not the processor's)
  // goes to the base.
  Result GetParameterName(const char* id, AAX_IString* name) const override;
  Result GetParameterNameOfLength(const char* id, AAX_IString* name, int32_t length) const override;
  Result GetParameterDefaultNormalizedValue(const char* id, double* value) const override;
  Result GetParameterStringFromValue(const char* id, double value, AAX_IString* text, int32_t maxLength) const override;
  Result GetParameterNormalizedValue(const char* id, double* value) const override;
  Result SetParameterNormalizedValue(const char* id, double value) override;
  Result SetParameterNormalizedRelative(const char* id, double delta) override;
  Result UpdateParameterNormalizedValue(const char* id, double value, int32_t source) override;
  // The private field receives this object.
  Result ResetFieldData(int32_t field, void* data, uint32_t size) override;
  // The controls chunk 'elck' and the state chunk 'juce'.
  Result GetNumberOfChunks(int32_t* count) const override;
  Result GetChunkIDFromIndex(int32_t index, uint32_t* id) const override;
  Result GetChunkSize(uint32_t id, uint32_t* size) override;
  Result GetChunk(uint32_t id, ChunkHeader* chunk) override;
  Result SetChunk(uint32_t id, const ChunkHeader* chunk) override;
  Result InnerQueryInterface(const IID& iid, void** object) override;

  JuceAudioProcessor& Processor() const { return *processor_; }
  juce::AudioPlayHead& PlayHead() { return playHead_; }
  // The channels each side of the processing: 2 for stereo in and out, else 0 (audio then passes untouched).
  int Channels() const { return channels_; }

 private:
  // The processor's index for a parameter identifier: -1 for the bypass, unknown or null identifiers.
  int ProcessorIndex(const char* id) const;
  // Gives the processor's current values to the host's parameters, as the host's updates do.
  void ApplyProcessorValues();
  void ProcessContext(void* const* fields);

  // juce::AudioProcessorListener: a latency change goes to the host.
  void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
  void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override;

  PluginMessageThread::Use messageThread_;
  JuceAAX_PlayHead playHead_;
  std::unique_ptr<JuceAudioProcessor> processor_;
  float sampleRate_ = 0.0f;
  int channels_ = 0;
  // The state of the last GetChunkSize for 'juce', handed out by the GetChunk that follows.
  juce::MemoryBlock stateChunk_;
  bool stateChunkReady_ = false;
};

}  // namespace Kestrune::Wrapper::Aax
