#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/testhost/hostanswers.h"
#include "platform/vst/testhost/hostjournal.h"
#include "platform/vst/testhost/watchdog.h"
#include "platform/vst/vstinterface.h"

namespace Platform::Vst {

class VstModule;

// Channels of samples, one vector a channel.
using AudioChannels = std::vector<std::vector<float>>;

// A text an effect wrote into a 512-byte buffer filled with 0xA5.
struct TextResult {
  intptr_t answer = 0;
  std::string text;
  int32_t bound = 0;         // the interface's bound for the op-code, zero included
  bool terminated = false;   // a zero within the bound
  bool guardIntact = false;  // nothing written from the bound on
  bool ok() const { return terminated && guardIntact; }
};

// One effect of a module, driven by the test host. The thread that instantiates it is the "test" thread;
// ProcessOnAudioThread runs work on the "audio" thread. Every call into the effect runs under a watchdog
// (5 s unless changed) that prints the journal and aborts when a call hangs. Requests are journalled and
// answered from the HostAnswers; the host keeps its own pointer in the record's `user` field and notes a
// fault whenever the effect has changed it.
class VstInstance {
 public:
  static constexpr std::chrono::milliseconds kWatchdogTimeout{5000};
  static constexpr int32_t kTextBufferSize = 512;

  ~VstInstance();  // joins the audio thread and closes the effect if it is still open
  VstInstance(const VstInstance&) = delete;
  VstInstance& operator=(const VstInstance&) = delete;

  EffectRecord* Record() const { return record_; }
  bool IsOpen() const { return record_ != nullptr; }
  const HostJournal& Journal() const { return journal_; }
  // What the effect did wrong, as far as the host can tell (changed `user`, a close not answering 1...).
  std::vector<std::string> Faults() const;

  // Changes the scripted answers; safe while the effect runs on other threads.
  void Script(const std::function<void(HostAnswers&)>& change);
  void SetProcessLevel(ProcessLevel level);
  void SetWatchdogTimeout(std::chrono::milliseconds timeout) { watchdog_.SetTimeout(timeout); }

  // Any op-code, in range or not. Throws std::logic_error once the effect is closed.
  intptr_t Dispatch(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
  intptr_t Dispatch(EffectOp op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return Dispatch(static_cast<int32_t>(op), index, value, ptr, opt);
  }

  void Open() { Dispatch(EffectOp::Open); }
  void SetSampleRate(float rate) { Dispatch(EffectOp::SetSampleRate, 0, 0, nullptr, rate); }
  void SetBlockSize(int32_t frames) { Dispatch(EffectOp::SetBlockSize, 0, frames); }
  void Resume() { Dispatch(EffectOp::SetActive, 0, 1); }
  void Suspend() { Dispatch(EffectOp::SetActive, 0, 0); }
  void SetProgram(int32_t program) { Dispatch(EffectOp::SetProgram, 0, program); }
  int32_t GetProgram() { return static_cast<int32_t>(Dispatch(EffectOp::GetProgram)); }
  int32_t Identify() { return static_cast<int32_t>(Dispatch(EffectOp::Identify)); }
  int32_t Category() { return static_cast<int32_t>(Dispatch(EffectOp::Category)); }
  int32_t VendorVersion() { return static_cast<int32_t>(Dispatch(EffectOp::VendorVersion)); }
  int32_t InterfaceVersion() { return static_cast<int32_t>(Dispatch(EffectOp::InterfaceVersion)); }
  int32_t TailSize() { return static_cast<int32_t>(Dispatch(EffectOp::TailSize)); }
  bool SetBypass(bool bypass) { return Dispatch(EffectOp::SetBypass, 0, bypass ? 1 : 0) != 0; }
  intptr_t CanDo(const std::string& text);
  // Op-code 13: the rectangle the effect points at, copied; false when it answers 0 or gives no pointer.
  bool EditorGetRect(EditorRect& rect);
  bool EditorOpen(void* parent) { return Dispatch(EffectOp::EditorOpen, 0, 0, parent) != 0; }
  void EditorClose() { Dispatch(EffectOp::EditorClose); }
  void EditorIdle() { Dispatch(EffectOp::EditorIdle); }

  // A text op-code (5 to 8, 29, 45, 47, 48) checked against its bound; see TextResult.
  TextResult Text(EffectOp op, int32_t index = 0, intptr_t value = 0);

  // Op-code 23, copied out of the effect's buffer; a negative size is a fault and gives nothing.
  std::vector<uint8_t> GetChunk(bool preset);
  intptr_t SetChunk(const std::vector<uint8_t>& chunk, bool preset);

  void SetParameter(int32_t index, float value);
  float GetParameter(int32_t index);

  // Runs processReplacing over the record's channel counts with the frames of `inputs` (missing input
  // channels are silent). In place, outputs share the inputs' buffers; otherwise the inputs are copies, so
  // the caller's stay untouched. `outputs` is resized to the record's output count.
  void Process(const AudioChannels& inputs, AudioChannels& outputs, bool inPlace);
  // Runs `work` on the audio thread; one at a time. JoinAudioThread waits for it.
  void ProcessOnAudioThread(std::function<void()> work);
  void JoinAudioThread();

  // Op-code 1, which must answer 1; afterwards the effect is gone. False (and a fault) otherwise.
  bool Close();

 private:
  friend class VstModule;
  VstInstance(std::shared_ptr<VstModule> module, HostAnswers answers);
  // Calls the entry, matching the requests it sends before it returns to the new instance.
  static std::unique_ptr<VstInstance> Create(std::shared_ptr<VstModule> module, EntryProc entry, HostAnswers answers);

  static intptr_t HostEntry(EffectRecord* effect, int32_t op, int32_t index, intptr_t value, void* ptr, float opt);
  static VstInstance* Find(EffectRecord* effect);
  intptr_t OnRequest(EffectRecord* effect, int32_t op, int32_t index, intptr_t value, void* ptr, float opt);
  intptr_t Answer(int32_t op, void* ptr, std::string& text);
  ThreadKind CurrentThread() const;
  void NoteFault(const std::string& fault);
  void OnWatchdog(const char* call, int32_t op);
  EffectRecord* Effect() const;

  std::shared_ptr<VstModule> module_;  // first: outlives the effect's code being called
  HostJournal journal_;
  mutable std::mutex mutex_;  // answers_ and faults_
  HostAnswers answers_;
  std::vector<std::string> faults_;
  const std::thread::id testThread_;
  EffectRecord* record_ = nullptr;
  std::thread audioThread_;
  Watchdog watchdog_;  // last: its thread may print everything above, so it stops first
};

}  // namespace Platform::Vst
