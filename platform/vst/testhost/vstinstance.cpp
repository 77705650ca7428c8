/*
 * Drives one plug-in effect from the host's side and answers what the effect asks in return. Calls
 * go out through the record's function pointers under a watchdog; requests come back through the
 * static HostEntry, which finds the instance in gLive, or in tEntering while the entry is still
 * running. Each request that finds an instance is answered from the scripted answers and then
 * journalled. gLiveMutex guards the map of live effects, and the instance's own mutex_ guards its
 * answers and faults. Neither is held while the effect's code is being called, because that code
 * may call back.
 */
#include "platform/vst/testhost/vstinstance.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <shared_mutex>
#include <stdexcept>

#include "platform/vst/testhost/vstmodule.h"

namespace Platform::Vst {

namespace {

// The instance whose entry is running on this thread: requests sent before the entry returns.
thread_local VstInstance* tEntering = nullptr;
// Set once by the thread that ProcessOnAudioThread starts and never cleared, since that thread
// ends with its work.
thread_local bool tOnAudioThread = false;

// Live effects by record. Requests hold it shared, so an effect is not closed under a running request.
std::shared_mutex gLiveMutex;
// An effect is entered once its entry has returned a valid record and removed after its close call
// returns.
std::map<EffectRecord*, VstInstance*> gLive;

// Not zero, so an untouched buffer is never taken for a terminated text.
constexpr unsigned char kGuardByte = 0xA5;
constexpr size_t kJournalTextLimit = 256;

// Stops at the first zero or at the limit, so text without a terminator is not read past the
// limit.
std::string BoundedText(const char* text, size_t limit) {
  return std::string(text, strnlen(text, limit));
}

// An op-code that writes no text throws here, before Text has called the effect.
int32_t TextBound(EffectOp op) {
  switch (op) {
    case EffectOp::GetProgramName:
    case EffectOp::ProgramNameByIndex:
      return kProgramNameBound;
    case EffectOp::GetParameterLabel:
      return kParameterLabelBound;
    case EffectOp::GetParameterDisplay:
      return kParameterDisplayBound;
    case EffectOp::GetParameterName:
      return kParameterNameBound;
    case EffectOp::EffectName:
      return kEffectNameBound;
    case EffectOp::VendorText:
      return kVendorTextBound;
    case EffectOp::ProductText:
      return kProductTextBound;
    default:
      throw std::invalid_argument("op-code " + std::to_string(static_cast<int32_t>(op)) + " writes no text");
  }
}

}  // namespace

VstInstance::VstInstance(std::shared_ptr<VstModule> module, HostAnswers answers)
    : module_(std::move(module)),
      answers_(std::move(answers)),
      testThread_(std::this_thread::get_id()),
      watchdog_(kWatchdogTimeout, [this](const char* call, int32_t op) { OnWatchdog(call, op); }) {}

std::unique_ptr<VstInstance> VstInstance::Create(std::shared_ptr<VstModule> module, EntryProc entry,
                                                 HostAnswers answers) {
  std::unique_ptr<VstInstance> instance(new VstInstance(module, std::move(answers)));
  EffectRecord* record;
  {
    auto guard = instance->watchdog_.Watch("entry");
    // Keeps the outer instance, so an entry that itself leads to another instantiation on this
    // thread gets its own requests back afterwards.
    VstInstance* outer = tEntering;
    tEntering = instance.get();
    record = entry(&HostEntry);
    tEntering = outer;
  }
  // record_ is still null when this or the next check throws, so the destructor does not try to
  // close the effect.
  if (!record) throw std::runtime_error(module->Path() + ": the entry gave no effect");
  // A record without the magic number cannot be trusted even to close.
  if (record->magic != kEffectMagic) throw std::runtime_error(module->Path() + ": the effect record has no magic number");
  record->user = instance.get();
  std::unique_lock lock(gLiveMutex);
  gLive[record] = instance.get();
  instance->record_ = record;
  return instance;
}

// The audio thread is joined first because its work may still be calling the effect, and because
// destroying a joinable std::thread ends the process.
VstInstance::~VstInstance() {
  JoinAudioThread();
  if (record_) Close();
}

std::vector<std::string> VstInstance::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

// Runs `change` with mutex_ held. It must not call Script, SetProcessLevel or Faults on this
// instance, which would lock the same mutex again.
void VstInstance::Script(const std::function<void(HostAnswers&)>& change) {
  std::lock_guard lock(mutex_);
  change(answers_);
}

void VstInstance::SetProcessLevel(ProcessLevel level) {
  Script([level](HostAnswers& answers) { answers.processLevel = level; });
}

EffectRecord* VstInstance::Effect() const {
  if (!record_) throw std::logic_error("the effect is closed");
  return record_;
}

intptr_t VstInstance::Dispatch(int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  EffectRecord* record = Effect();
  const bool closing = op == static_cast<int32_t>(EffectOp::Close);
  // Checked before the call, because the effect may free its record while closing.
  if (closing && record->user != this) NoteFault("the effect changed the record's user field");
  intptr_t answer;
  {
    auto guard = watchdog_.Watch("dispatch", op);
    answer = record->dispatch(record, op, index, value, ptr, opt);
  }
  if (closing) {
    {
      // The exclusive lock waits until running requests have finished. Taking the effect out of
      // the map and clearing record_ under it means that later requests no longer find this
      // instance.
      std::unique_lock lock(gLiveMutex);
      gLive.erase(record);
      record_ = nullptr;
    }
    if (answer != 1) NoteFault("close answered " + std::to_string(answer) + ", not 1");
  }
  return answer;
}

intptr_t VstInstance::CanDo(const std::string& text) {
  // The interface takes a writable pointer, so the effect gets a copy and not the caller's
  // constant string.
  std::string copy = text;
  return Dispatch(EffectOp::CanDo, 0, 0, copy.data());
}

bool VstInstance::EditorGetRect(EditorRect& rect) {
  EditorRect* pointer = nullptr;
  if (Dispatch(EffectOp::EditorGetRect, 0, 0, &pointer) == 0 || !pointer) return false;
  rect = *pointer;
  return true;
}

TextResult VstInstance::Text(EffectOp op, int32_t index, intptr_t value) {
  TextResult result;
  result.bound = TextBound(op);
  char buffer[kTextBufferSize];
  std::memset(buffer, kGuardByte, sizeof buffer);
  result.answer = Dispatch(op, index, value, buffer);
  // Looks for the zero only inside the bound. A text that fills the bound without one is still
  // returned, cut at the bound, with `terminated` false.
  result.terminated = std::memchr(buffer, 0, static_cast<size_t>(result.bound)) != nullptr;
  result.text = BoundedText(buffer, static_cast<size_t>(result.bound));
  result.guardIntact = std::all_of(buffer + result.bound, buffer + sizeof buffer,
                                   [](char byte) { return static_cast<unsigned char>(byte) == kGuardByte; });
  return result;
}

std::vector<uint8_t> VstInstance::GetChunk(bool preset) {
  void* data = nullptr;
  const intptr_t size = Dispatch(EffectOp::GetChunk, preset ? 1 : 0, 0, &data);
  // A size of zero is valid even without a pointer and gives an empty vector; a positive size
  // without data is a fault.
  if (size < 0 || (size > 0 && !data)) {
    NoteFault("chunk of " + std::to_string(size) + " bytes at " + std::to_string(reinterpret_cast<uintptr_t>(data)));
    return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t VstInstance::SetChunk(const std::vector<uint8_t>& chunk, bool preset) {
  std::vector<uint8_t> copy = chunk;  // the host's data, valid for the call
  return Dispatch(EffectOp::SetChunk, preset ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data());
}

void VstInstance::SetParameter(int32_t index, float value) {
  EffectRecord* record = Effect();
  // The parameter's index takes the op-code's place, so the watchdog's message shows which
  // parameter hung.
  auto guard = watchdog_.Watch("setParameter", index);
  record->setParameter(record, index, value);
}

float VstInstance::GetParameter(int32_t index) {
  EffectRecord* record = Effect();
  auto guard = watchdog_.Watch("getParameter", index);
  return record->getParameter(record, index);
}

void VstInstance::Process(const AudioChannels& inputs, AudioChannels& outputs, bool inPlace) {
  EffectRecord* record = Effect();
  // A negative count becomes 0 here; cast directly to size_t it would ask for an enormous
  // allocation.
  const auto inputCount = static_cast<size_t>(std::max(record->inputCount, 0));
  const auto outputCount = static_cast<size_t>(std::max(record->outputCount, 0));
  // The first channel sets the length of the block: longer channels are cut to it and shorter ones
  // end in silence.
  const size_t frames = inputs.empty() ? 0 : inputs[0].size();

  AudioChannels inputCopies(inputCount, std::vector<float>(frames, 0.0f));
  for (size_t i = 0; i < std::min(inputCount, inputs.size()); ++i)
    std::copy_n(inputs[i].begin(), std::min(frames, inputs[i].size()), inputCopies[i].begin());
  outputs.resize(outputCount);
  for (size_t i = 0; i < outputCount; ++i) {
    if (inPlace && i < inputCount) {
      outputs[i] = inputCopies[i];
    } else {
      // Resizing keeps the samples already there, so a reused `outputs` still holds its previous
      // block when the effect is called.
      outputs[i].resize(frames);
    }
  }
  std::vector<float*> in(inputCount), out(outputCount);
  for (size_t i = 0; i < outputCount; ++i) out[i] = outputs[i].data();
  // Channels that exist on both sides share one buffer in place; the rest keep their own. With two
  // inputs and one output, in[0] equals out[0] while in[1] points at its copy.
  for (size_t i = 0; i < inputCount; ++i) in[i] = inPlace && i < outputCount ? out[i] : inputCopies[i].data();

  auto guard = watchdog_.Watch("processReplacing");
  record->processReplacing(record, in.data(), out.data(), static_cast<int32_t>(frames));
}

void VstInstance::ProcessOnAudioThread(std::function<void()> work) {
  // Assigning to a std::thread that is still joinable ends the process, so earlier work is waited
  // for first.
  JoinAudioThread();
  audioThread_ = std::thread([work = std::move(work)] {
    tOnAudioThread = true;
    work();
  });
}

void VstInstance::JoinAudioThread() {
  if (audioThread_.joinable()) audioThread_.join();
}

bool VstInstance::Close() { return Dispatch(EffectOp::Close) == 1; }

// The caller must hold gLiveMutex.
VstInstance* VstInstance::Find(EffectRecord* effect) {
  const auto live = gLive.find(effect);
  return live == gLive.end() ? nullptr : live->second;
}

intptr_t VstInstance::HostEntry(EffectRecord* effect, int32_t op, int32_t index, intptr_t value, void* ptr,
                                float opt) {
  // Held until the answer is returned, which keeps the instance open meanwhile. Being shared, it
  // lets requests from several threads run side by side.
  std::shared_lock lock(gLiveMutex);
  VstInstance* instance = Find(effect);
  if (!instance) instance = tEntering;
  if (!instance) {
    std::fprintf(stderr, "kestrune-vsthost: request %d from an effect that is not open\n", op);
    return 0;
  }
  return instance->OnRequest(effect, op, index, value, ptr, opt);
}

intptr_t VstInstance::OnRequest(EffectRecord* effect, int32_t op, int32_t index, intptr_t value, void* ptr,
                                float opt) {
  if (record_ && effect == record_ && effect->user != this) {
    NoteFault("request " + std::to_string(op) + ": the effect changed the record's user field");
  }
  std::string text;
  if (op == static_cast<int32_t>(HostOp::CanDo) && ptr) text = BoundedText(static_cast<const char*>(ptr), kJournalTextLimit);
  // Answer comes before the journal entry because it may replace `text` with what it wrote for the
  // effect.
  const intptr_t answer = Answer(op, ptr, text);
  journal_.Record({0, op, index, value, opt, reinterpret_cast<uintptr_t>(ptr), std::move(text), CurrentThread()});
  return answer;
}

intptr_t VstInstance::Answer(int32_t op, void* ptr, std::string& text) {
  std::lock_guard lock(mutex_);
  // A fixed answer overrides everything below, and for the text requests it leaves the effect's
  // buffer unwritten.
  const auto fixed = answers_.fixed.find(op);
  if (fixed != answers_.fixed.end()) return fixed->second;
  switch (static_cast<HostOp>(op)) {
    case HostOp::Version:
      return answers_.version;
    case HostOp::SampleRate:
      return answers_.sampleRate;
    case HostOp::BlockSize:
      return answers_.blockSize;
    case HostOp::ProcessLevel:
      return static_cast<intptr_t>(answers_.processLevel);
    case HostOp::CanDo: {
      const auto answer = answers_.canDo.find(text);
      return answer == answers_.canDo.end() ? 0 : answer->second;
    }
    case HostOp::VendorText:
    case HostOp::ProductText: {
      const bool vendor = op == static_cast<int32_t>(HostOp::VendorText);
      const std::string& answer = vendor ? answers_.vendor : answers_.product;
      if (answer.empty() || !ptr) return 0;
      const int32_t bound = vendor ? kVendorTextBound : kProductTextBound;
      CopyText(static_cast<char*>(ptr), answer.c_str(), bound);
      // Read back from the effect's buffer, so the journal shows the text as the effect received
      // it.
      text = static_cast<const char*>(ptr);
      return 1;
    }
    default:
      return 0;
  }
}

ThreadKind VstInstance::CurrentThread() const {
  if (tOnAudioThread) return ThreadKind::Audio;
  return std::this_thread::get_id() == testThread_ ? ThreadKind::Test : ThreadKind::Other;
}

void VstInstance::NoteFault(const std::string& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void VstInstance::OnWatchdog(const char* call, int32_t op) {
  std::cerr << "kestrune-vsthost: " << call << " (" << op << ") did not return within the watchdog's time; "
            << "the journal so far:\n";
  journal_.WriteJsonLines(std::cerr);
  // std::abort does not flush streams, so the journal is pushed out first.
  std::cerr.flush();
  std::abort();
}

}  // namespace Platform::Vst
