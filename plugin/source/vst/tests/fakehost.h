#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vst/vstinterface.h"
#include "plugin/source/vst/audioeffectx.h"

namespace Kestrune::Vst::Testing {

// A host callback that records every request and answers from a table (0 unless set).
class FakeHost {
 public:
  // Holds the callback's arguments as they came. The pointer is stored without its contents, so a
  // test that reads through it must make sure the target still exists.
  struct Request {
    Platform::Vst::EffectRecord* effect;
    int32_t op;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
  };

  // Registers this instance as the one that receives requests. The destructor clears the
  // registration, so hosts created one after another do not see each other's requests.
  FakeHost() { current_ = this; }
  ~FakeHost() { current_ = nullptr; }

  // Static, because the interface takes a plain function pointer; the instance is found through
  // current_, which must not be null at this point.
  static intptr_t Callback(Platform::Vst::EffectRecord* effect, int32_t op, int32_t index, intptr_t value, void* ptr,
                           float opt) {
    // Recorded before the lookup, so a request without a prepared answer shows up in the list too.
    current_->requests.push_back({effect, op, index, value, ptr, opt});
    // Uses find and not the index operator, which would add an entry to the table for every
    // unknown op.
    const auto answer = current_->answers.find(op);
    return answer == current_->answers.end() ? 0 : answer->second;
  }

  // An answer stays in force for later requests until it is set again, so a test can go from
  // -48000 to 48000 with the same host.
  void Answer(Platform::Vst::HostOp op, intptr_t answer) { answers[static_cast<int32_t>(op)] = answer; }

  std::vector<Request> requests;
  // Keyed by the plain number, so a test can also fill it directly without naming a HostOp.
  std::map<int32_t, intptr_t> answers;

 private:
  // Inline, so that the header can define it and still be included by several source files.
  static inline FakeHost* current_ = nullptr;
};

// The host's call through the record's dispatch entry.
inline intptr_t Dispatch(AudioEffect& effect, int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f) {
  Platform::Vst::EffectRecord* record = effect.getRecord();
  // Goes through the function pointer in the record and not to a method, so the unpacking of
  // index, value, pointer and float is tested along with the operation.
  return record->dispatch(record, op, index, value, ptr, opt);
}
// Lets tests name the op-code, while the overload above still accepts arbitrary numbers.
inline intptr_t Dispatch(AudioEffect& effect, Platform::Vst::EffectOp op, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
  return Dispatch(effect, static_cast<int32_t>(op), index, value, ptr, opt);
}

// An effect that writes down which operation each op-code reached, with its arguments.
class RecordingEffect : public AudioEffectX {
 public:
  // The defaults give an effect with no host, three programs and two parameters. The destroyed
  // pointer is optional; the bool behind it must outlive the effect.
  explicit RecordingEffect(Platform::Vst::HostCallback host = nullptr, int32_t programs = 3, int32_t parameters = 2,
                           bool* destroyed = nullptr)
      : AudioEffectX(host, programs, parameters), destroyed_(destroyed) {}
  ~RecordingEffect() override {
    // Reports the destruction to the outside, where a test can still read it after the effect is
    // gone.
    if (destroyed_) *destroyed_ = true;
  }

  using AudioEffect::hasFlag;
  using AudioEffect::setEditor;

  void processReplacing(float** inputs, float** outputs, int32_t frames) override {
    Note("processReplacing(" + std::to_string(frames) + ")");
    // Doubles the first channel, so 0.25 becomes 0.5 and a test can tell processed samples from
    // copied ones. Other channels are not touched, and zero frames write nothing.
    for (int32_t i = 0; i < frames; ++i) outputs[0][i] = inputs[0][i] * 2.0f;
  }
  void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) override {
    // Logs the call and leaves the outputs as they were; processAccumulating does the same.
    Note("processDoubleReplacing(" + std::to_string(frames) + ")");
  }
  void processAccumulating(float** inputs, float** outputs, int32_t frames) override {
    Note("processAccumulating(" + std::to_string(frames) + ")");
  }
  void setParameter(int32_t index, float value) override {
    Note("setParameter(" + std::to_string(index) + "," + std::to_string(value) + ")");
    parameter_ = value;
  }
  // One stored value serves all parameters, and the index is added to show which one was asked
  // for: after storing 0.5, index 1 reads 1.5.
  float getParameter(int32_t index) override { return parameter_ + static_cast<float>(index); }

  void open() override { Note("open"); }
  void close() override { Note("close"); }
  void suspend() override { Note("suspend"); }
  void resume() override {
    // Logged before the base class runs, so a canDo question that the base class asks appears
    // after resume in the list.
    Note("resume");
    AudioEffectX::resume();
  }
  void setSampleRate(float rate) override {
    Note("setSampleRate(" + std::to_string(rate) + ")");
    // The base class must still store the rate, or getSampleRate would not follow. The same holds
    // for the block size and the program below.
    AudioEffectX::setSampleRate(rate);
  }
  void setBlockSize(int32_t frames) override {
    Note("setBlockSize(" + std::to_string(frames) + ")");
    AudioEffectX::setBlockSize(frames);
  }
  void setProgram(int32_t program) override {
    Note("setProgram(" + std::to_string(program) + ")");
    AudioEffectX::setProgram(program);
  }
  // Logs the name without passing it on, so nothing is stored in the base class.
  void setProgramName(const char* name) override { Note(std::string("setProgramName(") + name + ")"); }
  void getProgramName(char* name) override { Write("getProgramName", name); }
  void getParameterLabel(int32_t index, char* text) override { Write("getParameterLabel", text, index); }
  void getParameterDisplay(int32_t index, char* text) override { Write("getParameterDisplay", text, index); }
  void getParameterName(int32_t index, char* text) override { Write("getParameterName", text, index); }
  // Returns the address of a member along with its size of 4, so the data stays valid while the
  // effect lives and the caller must not free it. Preset and bank give the same bytes.
  int32_t getChunk(void** data, bool preset) override {
    Note(std::string("getChunk(") + (preset ? "preset" : "bank") + ")");
    *data = chunk_;
    return sizeof chunk_;
  }
  int32_t setChunk(void* data, int32_t size, bool preset) override {
    // Reads the data as text up to a terminating zero, whatever size says; the size is merely
    // logged.
    Note(std::string("setChunk(") + static_cast<const char*>(data) + "," + std::to_string(size) + "," +
         (preset ? "preset" : "bank") + ")");
    return 7;
  }

  int32_t processEvents(Platform::Vst::EventList* events) override { return NoteAnswer("processEvents", 5); }
  bool canParameterBeAutomated(int32_t index) override {
    Note("canParameterBeAutomated(" + std::to_string(index) + ")");
    // Says yes to index 1 alone, so a test can see both answers come through.
    return index == 1;
  }
  bool parameterFromText(int32_t index, const char* text) override {
    Note("parameterFromText(" + std::to_string(index) + "," + text + ")");
    return true;
  }
  bool getProgramNameByIndex(int32_t category, int32_t index, char* name) override {
    // The log puts the index before the category, the reverse of the parameter order.
    Write("getProgramNameByIndex", name, index, category);
    return true;
  }
  bool getInputProperties(int32_t pin, Platform::Vst::PinProperties*) override {
    return NoteAnswer("getInputProperties(" + std::to_string(pin) + ")", true);
  }
  bool getOutputProperties(int32_t pin, Platform::Vst::PinProperties*) override {
    return NoteAnswer("getOutputProperties(" + std::to_string(pin) + ")", true);
  }
  bool offlineNotify(Platform::Vst::AudioFile*, int32_t count, bool start) override {
    return NoteAnswer("offlineNotify(" + std::to_string(count) + "," + (start ? "start" : "no") + ")", true);
  }
  bool offlinePrepare(Platform::Vst::OfflineTask*, int32_t count) override {
    return NoteAnswer("offlinePrepare(" + std::to_string(count) + ")", true);
  }
  bool offlineRun(Platform::Vst::OfflineTask*, int32_t count) override {
    return NoteAnswer("offlineRun(" + std::to_string(count) + ")", true);
  }
  bool processVariableIo(Platform::Vst::VariableIo*) override { return NoteAnswer("processVariableIo", true); }
  bool setSpeakerArrangements(Platform::Vst::ArrangementHeader* input,
                              Platform::Vst::ArrangementHeader* output) override {
    // Reads both headers, so neither pointer may be null.
    return NoteAnswer("setSpeakerArrangements(" + std::to_string(input->channelCount) + "," +
                          std::to_string(output->channelCount) + ")",
                      true);
  }
  bool setBypass(bool bypass) override {
    return NoteAnswer(std::string("setBypass(") + (bypass ? "on" : "off") + ")", true);
  }
  // Write returns nothing; the comma operator runs it and then supplies the answer.
  bool getEffectName(char* name) override { return Write("getEffectName", name), true; }
  bool getVendorText(char* text) override { return Write("getVendorText", text), true; }
  bool getProductText(char* text) override { return Write("getProductText", text), true; }
  int32_t getVendorVersion() override { return NoteAnswer("getVendorVersion", 0x0004040A); }
  intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override {
    Note("vendorSpecific(" + std::to_string(index) + "," + std::to_string(value) + "," + std::to_string(opt) + ")");
    return -5;
  }
  int32_t canDo(const char* text) override {
    Note(std::string("canDo(") + text + ")");
    // Taken from a public field, so a test can choose yes, no or an odd value before the call.
    return canDoAnswer;
  }
  int32_t getTailSize() override { return NoteAnswer("getTailSize", 12); }
  bool getParameterProperties(int32_t index, Platform::Vst::ParameterProperties*) override {
    return NoteAnswer("getParameterProperties(" + std::to_string(index) + ")", true);
  }
  int32_t getMidiProgramName(int32_t channel, Platform::Vst::MidiProgramName*) override {
    return NoteAnswer("getMidiProgramName(" + std::to_string(channel) + ")", 4);
  }
  int32_t getMidiProgramCategory(int32_t channel, Platform::Vst::MidiProgramCategory*) override {
    return NoteAnswer("getMidiProgramCategory(" + std::to_string(channel) + ")", 6);
  }
  bool midiProgramsChanged(int32_t channel) override {
    return NoteAnswer("midiProgramsChanged(" + std::to_string(channel) + ")", true);
  }
  bool getMidiKeyName(int32_t channel, Platform::Vst::MidiKeyName*) override {
    return NoteAnswer("getMidiKeyName(" + std::to_string(channel) + ")", true);
  }
  bool beginSetProgram() override { return NoteAnswer("beginSetProgram", true); }
  bool endSetProgram() override { return NoteAnswer("endSetProgram", true); }
  int32_t getNextShellPlugin(char* name) override { return Write("getNextShellPlugin", name), 99; }
  int32_t startProcess() override { return NoteAnswer("startProcess", 1); }
  int32_t stopProcess() override { return NoteAnswer("stopProcess", 1); }
  bool setPanLaw(int32_t type, float gain) override {
    return NoteAnswer("setPanLaw(" + std::to_string(type) + "," + std::to_string(gain) + ")", true);
  }
  int32_t beginLoadBank(Platform::Vst::ChunkInformation*) override { return NoteAnswer("beginLoadBank", -1); }
  int32_t beginLoadProgram(Platform::Vst::ChunkInformation*) override { return NoteAnswer("beginLoadProgram", 1); }
  bool setProcessPrecision(int32_t precision) override {
    return NoteAnswer("setProcessPrecision(" + std::to_string(precision) + ")", true);
  }
  int32_t getMidiInputChannelCount() override { return NoteAnswer("getMidiInputChannelCount", 16); }
  int32_t getMidiOutputChannelCount() override { return NoteAnswer("getMidiOutputChannelCount", 2); }

  // Entries stand in the order of the calls and are never cleared here.
  std::vector<std::string> calls;
  int32_t canDoAnswer = 0;

 private:
  void Note(const std::string& call) { calls.push_back(call); }
  // The answer's type is deduced, so one helper serves both the bool and the integer operations.
  template <typename T>
  T NoteAnswer(const std::string& call, T answer) {
    Note(call);
    return answer;
  }
  // Writes the operation's name into the host's buffer, as a text operation would.
  void Write(const std::string& name, char* text, int32_t index = -1, int32_t category = -1) {
    std::string call = name;
    // A negative number means that the argument is absent. Index 1 alone gives (1), index 2 with
    // category 7 gives (2,7), and without an index the name stands alone, even if a category is
    // given.
    if (index >= 0) call += "(" + std::to_string(index) + (category >= 0 ? "," + std::to_string(category) : "") + ")";
    Note(call);
    // Copies the bare name without arguments, with a bound of 32. The caller's buffer needs room
    // for the name and its terminating zero.
    Platform::Vst::CopyText(text, name.c_str(), 32);
  }

  bool* destroyed_;
  float parameter_ = 0.0f;
  char chunk_[4] = {1, 2, 3, 4};
};

}  // namespace Kestrune::Vst::Testing
