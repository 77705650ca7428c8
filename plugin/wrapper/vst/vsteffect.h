#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/source/juceaudioprocessor.h"
#include "plugin/source/vst/audioeffectx.h"
#include "plugin/wrapper/common/pluginmessagethread.h"
#include "plugin/wrapper/vst/bypassdelay.h"

namespace Kestrune::Wrapper {

inline constexpr int32_t kVstUniqueId = Platform::Vst::FourCC("KsA4");
inline constexpr int32_t kVstVersion = 0x0004040A;
inline constexpr int32_t kVstParameterCount = 3;

// The plug-in's processor as a VST 2.4 effect: processing, parameters, programs, state chunks, editor,
// capabilities, category, bypass and names; every other op-code is the base's. Construction, preparation,
// state, programs and the editor run on the plug-in message thread; parameters, texts and processing on
// the thread that calls them. Requests 13 and 42 the processor raises on the message thread are sent on
// the host's thread, when its call returns.
class VstEffect : public Kestrune::Vst::AudioEffectX, private juce::AudioProcessorListener {
 public:
  // The module's entry: acquires the message thread, makes the processor there (as a VST plug-in) and
  // answers the new effect's record; null (and nothing left behind) when the processor cannot be made.
  static Platform::Vst::EffectRecord* Create(Platform::Vst::HostCallback host);
  // Deletes the editor, then the processor, on the message thread.
  ~VstEffect() override;

  JuceAudioProcessor& GetProcessor() { return *processor_; }

  intptr_t dispatcher(int32_t op, int32_t index, intptr_t value, void* ptr, float opt) override;

  void resume() override;
  void suspend() override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;

  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* name) override;
  bool canParameterBeAutomated(int32_t index) override;
  bool parameterFromText(int32_t, const char*) override { return false; }

  int32_t getProgram() override;
  void setProgram(int32_t program) override;
  void setProgramName(const char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameByIndex(int32_t category, int32_t index, char* name) override;

  int32_t getChunk(void** data, bool preset) override;
  int32_t setChunk(void* data, int32_t size, bool preset) override;

  int32_t getCategory() override { return Platform::Vst::kCategoryEffect; }
  bool getEffectName(char* name) override;
  bool getVendorText(char* text) override;
  bool getProductText(char* text) override;
  int32_t getVendorVersion() override { return kVstVersion; }
  int32_t canDo(const char* text) override;
  bool setBypass(bool bypass) override;
  bool setSpeakerArrangements(Platform::Vst::ArrangementHeader* input,
                              Platform::Vst::ArrangementHeader* output) override;

 private:
  VstEffect(Platform::Vst::HostCallback host, PluginMessageThread::Use use,
            std::unique_ptr<JuceAudioProcessor> processor);

  // juce::AudioProcessorListener
  void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;

  void SendDeferredRequests();
  // The delay line of the host's bypass, for the processor's latency; under the callback lock.
  void PrepareBypassDelay();

  PluginMessageThread::Use use_;  // first: the thread outlives what runs on it
  std::unique_ptr<JuceAudioProcessor> processor_;
  juce::MemoryBlock chunk_;  // the last chunk handed out, valid until the next or the close
  juce::MidiBuffer midi_;
  BypassDelay bypassDelay_;
  std::atomic<bool> ioChangedPending_{false};
  std::atomic<bool> displayPending_{false};
};

}  // namespace Kestrune::Wrapper
