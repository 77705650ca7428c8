#pragma once

#include <cstdint>

#include "plugin/source/vst/audioeffect.h"

namespace Kestrune::Vst {

// The extended effect: routes op-codes 25 to 79 (the rest go to AudioEffect's dispatcher), gives each
// operation its default answer, and sends the extended requests to the host.
class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(Platform::Vst::HostCallback host, int32_t programCount, int32_t parameterCount)
      : AudioEffect(host, programCount, parameterCount) {}

  intptr_t dispatcher(int32_t op, int32_t index, intptr_t value, void* ptr, float opt) override;

  // Asks the host for events (filter 1) when the effect is a synthesizer or takes MIDI events.
  void resume() override;

  virtual bool canParameterBeAutomated(int32_t index) { return true; }
  virtual bool parameterFromText(int32_t index, const char* text) { return false; }
  virtual bool getParameterProperties(int32_t index, Platform::Vst::ParameterProperties* properties) { return false; }
  // Writes at most the program-name bound, zero included.
  virtual bool getProgramNameByIndex(int32_t category, int32_t index, char* name) { return false; }
  virtual bool beginSetProgram() { return false; }
  virtual bool endSetProgram() { return false; }
  virtual int32_t beginLoadBank(Platform::Vst::ChunkInformation* information) { return 0; }
  virtual int32_t beginLoadProgram(Platform::Vst::ChunkInformation* information) { return 0; }

  virtual bool getInputProperties(int32_t pin, Platform::Vst::PinProperties* properties) { return false; }
  virtual bool getOutputProperties(int32_t pin, Platform::Vst::PinProperties* properties) { return false; }
  virtual bool setSpeakerArrangements(Platform::Vst::ArrangementHeader* input,
                                      Platform::Vst::ArrangementHeader* output) {
    return false;
  }
  // Nulls both.
  virtual bool getSpeakerArrangements(Platform::Vst::ArrangementHeader** input,
                                      Platform::Vst::ArrangementHeader** output);
  virtual bool setBypass(bool bypass) { return false; }
  virtual bool setPanLaw(int32_t type, float gain) { return false; }
  virtual bool setProcessPrecision(int32_t precision) { return false; }
  virtual int32_t getMidiInputChannelCount() { return 0; }
  virtual int32_t getMidiOutputChannelCount() { return 0; }

  virtual int32_t processEvents(Platform::Vst::EventList* events) { return 0; }
  virtual int32_t startProcess() { return 0; }
  virtual int32_t stopProcess() { return 0; }
  virtual bool processVariableIo(Platform::Vst::VariableIo* io) { return false; }
  virtual int32_t getTotalSamplesToProcess(int32_t frames) { return frames; }
  virtual int32_t getTailSize() { return 0; }

  // Each writes at most its bound of vstinterface.h (effect name; vendor and product text), zero included.
  virtual bool getEffectName(char* name) { return false; }
  virtual bool getVendorText(char* text) { return false; }
  virtual bool getProductText(char* text) { return false; }
  virtual int32_t getVendorVersion() { return 0; }
  virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) { return 0; }
  // 1 yes, -1 no, 0 unknown.
  virtual int32_t canDo(const char* text) { return 0; }
  virtual int32_t getInterfaceVersion() { return Platform::Vst::kInterfaceVersion; }
  virtual int32_t getCategory() { return hasFlag(Platform::Vst::IsSynth) ? Platform::Vst::kCategorySynth : 0; }

  virtual int32_t getMidiProgramName(int32_t channel, Platform::Vst::MidiProgramName* name) { return 0; }
  virtual int32_t getCurrentMidiProgram(int32_t channel, Platform::Vst::MidiProgramName* name) { return -1; }
  virtual int32_t getMidiProgramCategory(int32_t channel, Platform::Vst::MidiProgramCategory* category) {
    return 0;
  }
  virtual bool midiProgramsChanged(int32_t channel) { return false; }
  virtual bool getMidiKeyName(int32_t channel, Platform::Vst::MidiKeyName* name) { return false; }
  virtual int32_t getNextShellPlugin(char* name) { return 0; }

  virtual bool offlineNotify(Platform::Vst::AudioFile* files, int32_t count, bool start) { return false; }
  virtual bool offlinePrepare(Platform::Vst::OfflineTask* tasks, int32_t count) { return false; }
  virtual bool offlineRun(Platform::Vst::OfflineTask* tasks, int32_t count) { return false; }

  void setIsSynth(bool on) { setFlag(Platform::Vst::IsSynth, on); }
  void setNoSoundInStop(bool on) { setFlag(Platform::Vst::NoSoundInStop, on); }
  void setFurtherFlag1024(bool on) { setFlag(Platform::Vst::Further1024, on); }
  void setFurtherFlag2048(bool on) { setFlag(Platform::Vst::Further2048, on); }
  void setBlockSizeAndSampleRate(int32_t frames, float rate) {
    setBlockSize(frames);
    setSampleRate(rate);
  }

  // Requests to the host; "true" means the host answered non-zero, except for canHostDo.
  bool beginEdit(int32_t index);  // 43
  bool endEdit(int32_t index);    // 44
  bool ioChanged();               // 13
  bool updateDisplay();           // 42
  bool resizeEditorWindow(int32_t width, int32_t height);  // 15
  bool needIdle();                // 14
  void wantEvents(int32_t filter);  // 6
  // Request 16 (17); a positive answer becomes the sample rate (block size). Answers the one kept.
  double updateSampleRate();
  int32_t updateBlockSize();
  int32_t getInputLatency();   // 18
  int32_t getOutputLatency();  // 19
  Platform::Vst::TimeInformation* getTimeInformation(int32_t filter);  // 7
  int32_t getCurrentProcessLevel();  // 23
  int32_t getAutomationState();      // 24
  int32_t getHostTempoAt(int32_t position);           // 10
  int32_t getHostAutomatableCount();                  // 11
  int32_t getHostParameterQuantization();             // 12
  Platform::Vst::EffectRecord* getPreviousPlugin();   // 20
  Platform::Vst::EffectRecord* getNextPlugin();       // 21
  int32_t willHostReplaceOrAccumulate();              // 22
  void setOutputSampleRate(float rate);               // 30
  Platform::Vst::ArrangementHeader* getHostInputArrangement();   // 49
  Platform::Vst::ArrangementHeader* getHostOutputArrangement();  // 31
  // The host writes into `text`, at most its vendor (product) bound.
  bool getHostVendorText(char* text);   // 32
  bool getHostProductText(char* text);  // 33
  int32_t getHostVendorVersion();       // 34
  intptr_t hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);  // 35
  // Request 37; true only when the host answers yes (1).
  bool canHostDo(const char* text);
  int32_t getHostLanguage();  // 38
  void* getHostDirectory();   // 41
  bool openFileSelector(Platform::Vst::FileSelector* selector);   // 45
  bool closeFileSelector(Platform::Vst::FileSelector* selector);  // 46
  void* openHostWindow(Platform::Vst::WindowRecord* window);      // 39
  bool closeHostWindow(Platform::Vst::WindowRecord* window);      // 40
  bool getHostChunkFile(Platform::Vst::ChunkInformation* information);  // 48
  bool offlineStart(Platform::Vst::AudioFile* files, int32_t count, int32_t newCount);  // 25
  bool offlineRead(Platform::Vst::OfflineTask* task, int32_t option, bool readSource);  // 26
  bool offlineWrite(Platform::Vst::OfflineTask* task, int32_t option);                  // 27
  bool offlineGetCurrentPass();      // 28
  bool offlineGetCurrentMetaPass();  // 29

  // Speaker arrangements of 8 + 112 bytes per channel, allocated and freed here.
  // Frees what `*arrangement` holds, then stores a zero-filled one of `channels` speakers.
  static bool allocateArrangement(Platform::Vst::ArrangementHeader** arrangement, int32_t channels);
  static bool freeArrangement(Platform::Vst::ArrangementHeader** arrangement);
  // The name is cut to 63 characters and always terminated.
  static bool copySpeaker(Platform::Vst::SpeakerRecord* target, const Platform::Vst::SpeakerRecord* source);
  // Replaces `*target` with a copy of `source`.
  static bool copyArrangement(Platform::Vst::ArrangementHeader** target, const Platform::Vst::ArrangementHeader* source);
};

}  // namespace Kestrune::Vst
