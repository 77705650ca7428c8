#pragma once

#include <cstdint>
#include <memory>

#include "platform/vst/vstinterface.h"
#include "plugin/source/vst/effecteditor.h"

namespace Kestrune::Vst {

// The effect the host sees: it owns the effect record, routes the host's op-codes 0 to 24 to virtual
// operations with default answers, and sends the basic requests to the host. Op-code 1 ends the effect's
// life: the record's dispatch entry deletes the effect after its close operation. No locks: the derived
// class synchronises its host, audio and message threads.
class AudioEffect {
 public:
  // `host` may be null; every request then answers 0, except where noted.
  AudioEffect(Platform::Vst::HostCallback host, int32_t programCount, int32_t parameterCount);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // Op-codes 0 to 24; 0 for every other.
  virtual intptr_t dispatcher(int32_t op, int32_t index, intptr_t value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) { sampleRate_ = rate; }
  virtual void setBlockSize(int32_t frames) { blockSize_ = frames; }

  virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) {}
  virtual void processAccumulating(float** inputs, float** outputs, int32_t frames) {}

  virtual void setParameter(int32_t index, float value) {}
  virtual float getParameter(int32_t index) { return 0.0f; }

  virtual int32_t getProgram() { return currentProgram_; }
  virtual void setProgram(int32_t program) { currentProgram_ = program; }
  virtual void setProgramName(const char* name) {}

  // The text operations write into the host's buffer, whose length the interface does not pass: each
  // writes at most its bound of vstinterface.h (program name, parameter label, display, name), zero included.
  virtual void getProgramName(char* name) { name[0] = 0; }
  virtual void getParameterLabel(int32_t index, char* label) { label[0] = 0; }
  virtual void getParameterDisplay(int32_t index, char* text) { text[0] = 0; }
  virtual void getParameterName(int32_t index, char* name) { name[0] = 0; }

  // Puts the address of the effect's own chunk into `*data` and answers its size.
  virtual int32_t getChunk(void** data, bool preset) { return 0; }
  virtual int32_t setChunk(void* data, int32_t size, bool preset) { return 0; }

  virtual float getMeterValue() { return 0.0f; }

  // Calls setParameter, then tells the host (request 0).
  void setParameterAndNotifyHost(int32_t index, float value);

  void setUniqueId(int32_t id) { record_.uniqueId = id; }
  void setInputCount(int32_t count) { record_.inputCount = count; }
  void setOutputCount(int32_t count) { record_.outputCount = count; }
  void setInitialDelay(int32_t frames) { record_.initialDelay = frames; }
  void setRealtimeQualities(int32_t qualities) { record_.realtimeQualities = qualities; }
  void setOfflineQualities(int32_t qualities) { record_.offlineQualities = qualities; }

  void setCanReplacing(bool on) { setFlag(Platform::Vst::CanReplacing, on); }
  void setCanDoubleReplacing(bool on) { setFlag(Platform::Vst::CanDoubleReplacing, on); }
  void setProgramsAreChunks(bool on) { setFlag(Platform::Vst::ProgramChunks, on); }
  void setHasMeter(bool on) { setFlag(Platform::Vst::HasMeter, on); }
  void setHasClip(bool on) { setFlag(Platform::Vst::HasClip, on); }
  void setCanMono(bool on) { setFlag(Platform::Vst::CanMono, on); }

  EffectEditor* getEditor() const { return editor_.get(); }
  Platform::Vst::EffectRecord* getRecord() { return &record_; }
  float getSampleRate() const { return sampleRate_; }
  int32_t getBlockSize() const { return blockSize_; }

  // Request 1; 1 without a host or when the host answers 0.
  int32_t getHostVersion();
  int32_t getHostCurrentId();  // request 2
  void giveHostIdle();         // request 3
  // Request 4; true without a host or when the host answers 0.
  bool isInputConnected(int32_t pin);
  bool isOutputConnected(int32_t pin);

  // Texts of at most `maxLength` characters plus the terminating zero (`text` holds maxLength + 1 bytes).
  // Integers from 100000000 up, and from -1000000000 down, give "Huge!".
  static void integerText(int32_t value, char* text, int32_t maxLength);
  // Eight characters counting the sign and the point, the fraction truncated; "Huge!" beyond 99999999
  // (beyond -9999999 for negative values). An integer part that leaves no room for the point is written
  // whole, without it.
  static void numberText(float value, char* text, int32_t maxLength);
  // "-oo" for a gain of 0 or below, else the number text of its decibels.
  static void decibelText(float gain, char* text, int32_t maxLength);
  // The number text of the sample rate over `period` frames (of 0 when the period is 0).
  void frequencyText(float period, char* text, int32_t maxLength) const;
  void millisecondsText(float frames, char* text, int32_t maxLength) const;

 protected:
  // The host's callback with the record first; 0 without a host.
  intptr_t callHost(Platform::Vst::HostOp op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  bool hasHost() const { return host_ != nullptr; }
  void setFlag(int32_t flag, bool on);
  bool hasFlag(int32_t flag) const { return (record_.flags & flag) != 0; }
  // Replaces (and deletes) the editor.
  void setEditor(std::unique_ptr<EffectEditor> editor) { editor_ = std::move(editor); }

 private:
  static AudioEffect* Of(Platform::Vst::EffectRecord* record);
  static intptr_t DispatchEntry(Platform::Vst::EffectRecord* record, int32_t op, int32_t index, intptr_t value,
                                void* ptr, float opt);
  static void ProcessAccumulatingEntry(Platform::Vst::EffectRecord* record, float** inputs, float** outputs,
                                       int32_t frames);
  static void ProcessReplacingEntry(Platform::Vst::EffectRecord* record, float** inputs, float** outputs,
                                    int32_t frames);
  static void ProcessDoubleReplacingEntry(Platform::Vst::EffectRecord* record, double** inputs, double** outputs,
                                          int32_t frames);
  static void SetParameterEntry(Platform::Vst::EffectRecord* record, int32_t index, float value);
  static float GetParameterEntry(Platform::Vst::EffectRecord* record, int32_t index);

  Platform::Vst::HostCallback host_;
  std::unique_ptr<EffectEditor> editor_;
  float sampleRate_ = 44100.0f;
  int32_t blockSize_ = 1024;
  int32_t programCount_;
  int32_t currentProgram_ = 0;
  Platform::Vst::EffectRecord record_{};
};

}  // namespace Kestrune::Vst
