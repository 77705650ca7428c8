/*
 * Plays the host's part against a plug-in module: it resolves the entry points, starts and
 * registers the plug-in, and then works on instances built by the registered creators.
 * Registration fills host objects kept in `objects_`, and the creation and processing methods read
 * the creators, the procedure and the field layout back from there. Instances are addressed by
 * their index in `instances_`, where entries are emptied on release but not erased, so an index
 * stays good. The working order is Load or Attach, Startup, Register, CreateEffect, CreateGui, and
 * the teardown runs the other way, with the module closed last.
 */
#include "platform/aax/testhost/aaxtesthost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace Platform::Aax {
namespace {

// The low 16 bits hold the channel count: kLayoutStereo, 0x00010002, gives 2.
int ChannelsOf(uint32_t layout) { return layout == kLayoutNone ? 0 : static_cast<int>(layout & 0xFFFF); }

// A test signal that differs between instances and channels.
float Sample(size_t instance, int channel, int32_t frame) {
  // Adding 1 to the channel keeps channel 0 from being constant, and adding 1 to the frame avoids
  // a zero at the start. Instance 0 at frame 0 gives 0.5 * sin(0.01), about 0.005, on channel 0
  // and about 0.01 on channel 1.
  return static_cast<float>(0.5 * std::sin(0.01 * (frame + 1) * (channel + 1) + 0.3 * static_cast<double>(instance)));
}

// The caller must make sure that the record holds at least the 56 header bytes.
ChunkHeader* HeaderOf(std::vector<uint8_t>& record) { return reinterpret_cast<ChunkHeader*>(record.data()); }
const ChunkHeader* HeaderOf(const std::vector<uint8_t>& record) {
  return reinterpret_cast<const ChunkHeader*>(record.data());
}

}  // namespace

// `root_` refers to an object owned by `objects_`, so `objects_` has to be declared before it in
// the class.
CAaxTestHost::CAaxTestHost() : root_(objects_.Make<CHostRoot>("host")) {}

CAaxTestHost::~CAaxTestHost() {
  for (size_t i = 0; i < instances_.size(); ++i) {
    // The GUI goes before its effect, as both share a controller and the GUI may still use the
    // effect while closing. All of this runs plug-in code, so it must precede Unload.
    if (instances_[i].gui) ReleaseGui(static_cast<int>(i));
    if (instances_[i].effect) ReleaseEffect(static_cast<int>(i));
  }
  if (started_) Shutdown();
  Unload();
}

bool CAaxTestHost::Load(const std::string& path) {
  Unload();
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call;
  // RTLD_LOCAL keeps the module's names out of the lookup for other modules.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    // dlerror clears its message when read, so it is called once and the text kept.
    const char* text = dlerror();
    error_ = text ? text : "dlopen failed";
    return false;
  }
  void* found[std::size(kEntryNames)] = {};
  for (size_t i = 0; i < std::size(kEntryNames); ++i) {
    found[i] = dlsym(module_, kEntryNames[i].exported);
    if (found[i] == nullptr) {
      error_ = std::string("missing entry point ") + kEntryNames[i].exported;
      Unload();
      return false;
    }
  }
  // Indexes follow the order of kEntryNames, so the two must change together. Assigning after the
  // loop means that `entries_` is never left half filled from a module.
  entries_.startup = reinterpret_cast<StartupProc>(found[0]);
  entries_.getSdkVersion = reinterpret_cast<GetSdkVersionProc>(found[1]);
  entries_.registerPlugin = reinterpret_cast<RegisterPluginProc>(found[2]);
  entries_.registerComponent = reinterpret_cast<RegisterComponentProc>(found[3]);
  entries_.getClassFactory = reinterpret_cast<GetClassFactoryProc>(found[4]);
  entries_.canUnloadNow = reinterpret_cast<CanUnloadNowProc>(found[5]);
  entries_.shutdown = reinterpret_cast<ShutdownProc>(found[6]);
  error_.clear();
  return true;
}

Result CAaxTestHost::Startup() {
  if (entries_.startup == nullptr) return kErrorMissing;
  Result result = entries_.startup(Root());
  // Set whatever the answer, so the destructor also calls Shutdown after a failed start.
  started_ = true;
  return result;
}

Result CAaxTestHost::Register() {
  if (definition_) {
    definition_->Release();
    definition_ = nullptr;
  }
  if (entries_.registerPlugin == nullptr) return kErrorMissing;
  IACFUnknown* definition = nullptr;
  Result result = entries_.registerPlugin(Root(), &definition);
  // Kept only on success; after a failed registration `definition_` stays null, since the earlier
  // one was released above.
  if (result == kSuccess) definition_ = definition;
  return result;
}

CHostCollection* CAaxTestHost::Collection() const {
  auto collections = objects_.OfType<CHostCollection>();
  // Collections from earlier registrations stay in `objects_`, hence the last one.
  return collections.empty() ? nullptr : collections.back();
}

CHostEffectDescriptor* CAaxTestHost::EffectDescriptor() const {
  CHostCollection* collection = Collection();
  if (collection == nullptr || collection->effects.empty()) return nullptr;
  return collection->effects.front().second;
}

Result CAaxTestHost::CanUnloadNow() { return entries_.canUnloadNow ? entries_.canUnloadNow(Root()) : kErrorMissing; }

Result CAaxTestHost::Shutdown() {
  // Cleared before the call, so the destructor does not shut down a second time even when this one
  // fails.
  started_ = false;
  return entries_.shutdown ? entries_.shutdown(Root()) : kErrorMissing;
}

void CAaxTestHost::Unload() {
  if (definition_) {
    // The release may run code inside the module, so it comes before dlclose. Effects and GUIs are
    // not released here; a caller must have done that, because their code goes away with the
    // module.
    definition_->Release();
    definition_ = nullptr;
  }
  if (module_) {
    dlclose(module_);
    module_ = nullptr;
    // Cleared so that later calls answer kErrorMissing instead of jumping into unmapped code.
    // Attached entry points have no `module_` and stay.
    entries_ = {};
  }
}

int CAaxTestHost::CreateEffect(Result* result) {
  CHostEffectDescriptor* descriptor = EffectDescriptor();
  CreatorProc creator = nullptr;
  if (descriptor && descriptor->creators.count(kCreatorEffectParameters)) {
    creator = descriptor->creators.at(kCreatorEffectParameters);
  }
  return CreateEffect(creator, result);
}

int CAaxTestHost::CreateEffect(CreatorProc creator, Result* result) {
  IACFUnknown* made = creator ? creator() : nullptr;
  if (made == nullptr) {
    if (result) *result = kErrorMissing;
    return -1;
  }
  void* effect = nullptr;
  Result answer = made->QueryInterface(kIidEffectParametersV2, &effect);
  if (answer != kSuccess || effect == nullptr) {
    made->AddRef();  // the plug-in's object, count 0: one use and its release destroy it
    made->Release();
    if (result) *result = answer != kSuccess ? answer : kErrorMissing;
    return -1;
  }
  Instance instance;
  // A cast from void* adjusts nothing, so it relies on QueryInterface having stored exactly this
  // interface's pointer.
  instance.effect = static_cast<AAX_IACFEffectParameters_V2*>(effect);
  instance.controller = &objects_.Make<CHostController>("controller");
  instance.controller->SetEffect(instance.effect);
  // Stored before Initialize, so an instance whose Initialize fails still has an index and is
  // released like the others.
  instances_.push_back(instance);
  answer = instance.effect->Initialize(static_cast<IHostControllerExt*>(instance.controller));
  if (result) *result = answer;
  return static_cast<int>(instances_.size() - 1);
}

Result CAaxTestHost::ReleaseEffect(int index) {
  Instance& instance = instances_.at(index);
  if (instance.effect == nullptr) return kErrorMissing;
  Result result = instance.effect->Uninitialize();
  // Detached before the release, because Tick goes on visiting this controller and must not reach
  // a destroyed effect.
  instance.controller->SetEffect(nullptr);
  std::exchange(instance.effect, nullptr)->Release();
  return result;
}

Result CAaxTestHost::CreateGui(int index) {
  Instance& instance = instances_.at(index);
  CHostEffectDescriptor* descriptor = EffectDescriptor();
  if (descriptor == nullptr || !descriptor->creators.count(kCreatorGui)) return kErrorMissing;
  IACFUnknown* made = descriptor->creators.at(kCreatorGui)();
  if (made == nullptr) return kErrorMissing;
  void* gui = nullptr;
  Result result = made->QueryInterface(kIidEffectGui, &gui);
  if (result != kSuccess || gui == nullptr) {
    made->AddRef();
    made->Release();
    return result != kSuccess ? result : kErrorMissing;
  }
  // Stored before Initialize, so ReleaseGui can also clean up after a failed one; `view` is then
  // not set.
  instance.gui = static_cast<AAX_IACFEffectGUI*>(gui);
  result = instance.gui->Initialize(static_cast<IHostControllerExt*>(instance.controller));
  if (result != kSuccess) return result;
  instance.view = &objects_.Make<CHostViewContainer>("view-container");
  return instance.gui->SetViewContainer(instance.view);
}

Result CAaxTestHost::ReleaseGui(int index) {
  Instance& instance = instances_.at(index);
  if (instance.gui == nullptr) return kErrorMissing;
  instance.gui->SetViewContainer(nullptr);
  Result result = instance.gui->Uninitialize();
  std::exchange(instance.gui, nullptr)->Release();
  return result;
}

size_t CAaxTestHost::Tick() {
  size_t delivered = 0;
  for (const auto& instance : instances_) delivered += instance.controller->Tick();
  return delivered;
}

bool CAaxTestHost::Process(const std::vector<int>& indices, int32_t frames) {
  CHostEffectDescriptor* descriptor = EffectDescriptor();
  if (descriptor == nullptr || descriptor->components.empty() || frames <= 0) return false;
  const CHostComponentDescriptor& component = *descriptor->components.front();
  if (component.procedure == nullptr) return false;

  int32_t fieldCount = 0;
  // The array must reach the highest field number in use: with fields 0 to 4 registered,
  // `fieldCount` becomes 5. Unregistered numbers in between stay null.
  auto count = [&fieldCount](int32_t field) { fieldCount = std::max(fieldCount, field + 1); };
  for (const auto& field : {component.audioIn, component.audioOut, component.bufferLength}) {
    if (field) count(*field);
  }
  for (const auto& port : component.dataInPorts) count(port.field);
  for (const auto& block : component.privateData) count(block.field);

  struct Context {
    std::vector<void*> fields;
    std::vector<float*> inputs, outputs;
    int32_t length = 0;
    std::vector<std::vector<uint8_t>> blocks;
  };
  // Sized once and not grown afterwards, because the fields point into the contexts, for example
  // at `length`.
  std::vector<Context> contexts(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) {
    Instance& instance = instances_.at(indices[k]);
    if (instance.effect == nullptr) return false;
    Context& context = contexts[k];
    context.fields.assign(fieldCount, nullptr);
    instance.inputs.assign(ChannelsOf(Switches().inputLayout), std::vector<float>(frames));
    // The buffers belong to the instance, not the context, so that Outputs can be read after the
    // call. Zeros make a channel the procedure did not write read as silence.
    instance.outputs.assign(ChannelsOf(Switches().outputLayout), std::vector<float>(frames, 0.0f));
    for (int channel = 0; channel < static_cast<int>(instance.inputs.size()); ++channel) {
      // `k` is the position in `indices`, not the instance's index, so the same instance gets
      // another signal when listed elsewhere.
      for (int32_t frame = 0; frame < frames; ++frame) instance.inputs[channel][frame] = Sample(k, channel, frame);
      context.inputs.push_back(instance.inputs[channel].data());
    }
    for (auto& output : instance.outputs) context.outputs.push_back(output.data());
    if (component.audioIn) context.fields[*component.audioIn] = context.inputs.data();
    if (component.audioOut) context.fields[*component.audioOut] = context.outputs.data();
    context.length = frames;
    if (component.bufferLength) context.fields[*component.bufferLength] = &context.length;
    context.blocks.reserve(component.dataInPorts.size() + component.privateData.size());
    for (const auto& port : component.dataInPorts) {
      auto packet = instance.controller->LastPacket(port.field);
      // Without a posted packet the field stays null, and the procedure has to cope with that.
      if (!packet) continue;
      auto& block = context.blocks.emplace_back(*packet);
      // Fits the copy to the registered size: a shorter packet is padded with zeros, a longer one
      // cut.
      block.resize(port.size);
      context.fields[port.field] = block.data();
    }
    for (const auto& privateData : component.privateData) {
      auto& block = context.blocks.emplace_back(privateData.size);
      // Runs on each Process call, on a fresh zeroed block, so nothing written to the block itself
      // lasts until the next call.
      instance.effect->ResetFieldData(privateData.field, block.data(), privateData.size);
      context.fields[privateData.field] = block.data();
    }
  }
  std::vector<void*> pointers;
  for (auto& context : contexts) pointers.push_back(context.fields.data());
  // `end` lies one past the last context pointer. With empty `indices` both ends are equal and the
  // procedure is still called.
  component.procedure(pointers.data(), pointers.data() + pointers.size());
  return true;
}

bool CAaxTestHost::ProcessOnAudioThread(const std::vector<int>& indices, int32_t frames) {
  bool processed = false;
  std::thread audio([&] { processed = Process(indices, frames); });
  // Joining here keeps the captured references valid. An exception inside the thread, such as at()
  // on a bad index, ends the program instead of reaching the caller.
  audio.join();
  return processed;
}

Result CAaxTestHost::GetChunk(int instance, uint32_t id, std::vector<uint8_t>* record) {
  AAX_IACFEffectParameters_V2* effect = Effect(instance);
  uint32_t size = 0;
  Result result = effect->GetChunkSize(id, &size);
  if (result != kSuccess) return result;
  // Zeros the whole record, so header fields the effect leaves alone read as 0. The instance must
  // still hold its effect.
  record->assign(sizeof(ChunkHeader) + size, 0);
  HeaderOf(*record)->id = id;
  return effect->GetChunk(id, HeaderOf(*record));
}

Result CAaxTestHost::SetChunk(int instance, const std::vector<uint8_t>& record) {
  if (record.size() < sizeof(ChunkHeader)) return kErrorMissing;
  // The identifier comes from the record's own header. Its `size` must match the bytes that
  // follow, as only the header's presence is checked here.
  return Effect(instance)->SetChunk(HeaderOf(record)->id, HeaderOf(record));
}

Result CAaxTestHost::CompareChunk(int instance, const std::vector<uint8_t>& record, bool* equal) {
  // A short record returns before `equal` is written, so check the result first.
  if (record.size() < sizeof(ChunkHeader)) return kErrorMissing;
  return Effect(instance)->CompareActiveChunk(HeaderOf(record), equal);
}

}  // namespace Platform::Aax
