/*
 * Turns the host's numbered requests into calls on the effect, and the effect's own requests into
 * numbered calls on the host. Incoming requests enter through dispatcher, which casts the untyped
 * arguments to what the op-code calls for, runs one overridable operation and packs its result
 * into an intptr_t; what it doesn't know goes on to AudioEffect. Outgoing requests all go through
 * callHost, and each wrapper decides which argument slot carries what and how the integer answer
 * is read. The static functions at the end manage speaker arrangements on the C heap, where a copy
 * first replaces the target's allocation and then fills it.
 */
#include "plugin/source/vst/audioeffectx.h"

#include <cstdlib>
#include <cstring>

namespace Kestrune::Vst {

using Platform::Vst::ArrangementHeader;
using Platform::Vst::EffectOp;
using Platform::Vst::HostOp;
using Platform::Vst::SpeakerRecord;

namespace {

// The key record of op-codes 59 and 60: the character in the index, the key in the value, the modifier
// bits in the float.
Platform::Vst::KeyRecord KeyOf(int32_t index, intptr_t value, float opt) {
  // The range test comes before the cast because converting a float that doesn't fit in uint8_t is
  // undefined. NaN fails both comparisons and so gives 0, as do -1.0 and 256.0, while 3.7 becomes
  // 3. The key has no such test: the cast keeps the low 8 bits of the value.
  return {index, static_cast<uint8_t>(value), opt >= 0.0f && opt < 256.0f ? static_cast<uint8_t>(opt) : uint8_t{0}};
}

// Used for yes-or-no operations only. Operations that answer with a number are returned as they
// are, so that a -1 isn't flattened to 1.
intptr_t Answer(bool result) { return result ? 1 : 0; }

}  // namespace

// The meaning of index, value, ptr and opt depends on the op-code, so a new case must cast them as
// its operation expects. Text operations are reached only with a non-null buffer; structure
// pointers are handed on unchecked, so an override has to deal with null itself.
intptr_t AudioEffectX::dispatcher(int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  auto* text = static_cast<char*>(ptr);
  // Keeps the low 32 bits of the value. Cases that need the whole of it, such as those passing a
  // pointer or vendorSpecific, use value itself.
  const auto count = static_cast<int32_t>(value);
  // Null for an effect without an editor, which is why the key and knob cases test it first and
  // then answer 0.
  EffectEditor* editor = getEditor();
  switch (static_cast<EffectOp>(op)) {
    case EffectOp::ProcessEvents:
      return processEvents(static_cast<Platform::Vst::EventList*>(ptr));
    case EffectOp::CanBeAutomated:
      return Answer(canParameterBeAutomated(index));
    case EffectOp::ParameterFromText:
      return Answer(text && parameterFromText(index, text));
    case EffectOp::ProgramNameByIndex:
      // The category travels in the value and the program in the index, so the two change places
      // on the way to the operation.
      return Answer(text && getProgramNameByIndex(count, index, text));
    case EffectOp::InputProperties:
      return Answer(getInputProperties(index, static_cast<Platform::Vst::PinProperties*>(ptr)));
    case EffectOp::OutputProperties:
      return Answer(getOutputProperties(index, static_cast<Platform::Vst::PinProperties*>(ptr)));
    case EffectOp::Category:
      return getCategory();
    case EffectOp::OfflineNotify:
      // The start flag arrives as the index: zero is false and anything else true.
      return Answer(offlineNotify(static_cast<Platform::Vst::AudioFile*>(ptr), count, index != 0));
    case EffectOp::OfflinePrepare:
      return Answer(offlinePrepare(static_cast<Platform::Vst::OfflineTask*>(ptr), count));
    case EffectOp::OfflineRun:
      return Answer(offlineRun(static_cast<Platform::Vst::OfflineTask*>(ptr), count));
    case EffectOp::VariableIo:
      return Answer(processVariableIo(static_cast<Platform::Vst::VariableIo*>(ptr)));
    case EffectOp::SetSpeakerArrangements:
      // Two pointers are needed but ptr holds just one, so the input arrangement comes as an
      // integer in value and the output one in ptr.
      return Answer(setSpeakerArrangements(reinterpret_cast<ArrangementHeader*>(value),
                                           static_cast<ArrangementHeader*>(ptr)));
    case EffectOp::SetBypass:
      return Answer(setBypass(value != 0));
    case EffectOp::EffectName:
      return Answer(text && getEffectName(text));
    case EffectOp::VendorText:
      return Answer(text && getVendorText(text));
    case EffectOp::ProductText:
      return Answer(text && getProductText(text));
    case EffectOp::VendorVersion:
      return getVendorVersion();
    case EffectOp::VendorSpecific:
      return vendorSpecific(index, value, ptr, opt);
    case EffectOp::CanDo:
      // Passed on as a number because the operation has three answers, and Answer would turn its
      // -1 for "no" into a 1.
      return text ? canDo(text) : 0;
    case EffectOp::TailSize:
      return getTailSize();
    case EffectOp::ParameterProperties:
      return Answer(getParameterProperties(index, static_cast<Platform::Vst::ParameterProperties*>(ptr)));
    case EffectOp::InterfaceVersion:
      return getInterfaceVersion();
    case EffectOp::EditorKeyDown:
      return Answer(editor && editor->onKeyDown(KeyOf(index, value, opt)));
    case EffectOp::EditorKeyUp:
      return Answer(editor && editor->onKeyUp(KeyOf(index, value, opt)));
    case EffectOp::EditorSetKnobMode:
      return Answer(editor && editor->setKnobMode(count));
    case EffectOp::MidiProgramName:
      return getMidiProgramName(index, static_cast<Platform::Vst::MidiProgramName*>(ptr));
    case EffectOp::CurrentMidiProgram:
      return getCurrentMidiProgram(index, static_cast<Platform::Vst::MidiProgramName*>(ptr));
    case EffectOp::MidiProgramCategory:
      return getMidiProgramCategory(index, static_cast<Platform::Vst::MidiProgramCategory*>(ptr));
    case EffectOp::MidiProgramsChanged:
      return Answer(midiProgramsChanged(index));
    case EffectOp::MidiKeyName:
      return Answer(getMidiKeyName(index, static_cast<Platform::Vst::MidiKeyName*>(ptr)));
    case EffectOp::BeginSetProgram:
      return Answer(beginSetProgram());
    case EffectOp::EndSetProgram:
      return Answer(endSetProgram());
    case EffectOp::GetSpeakerArrangements:
      // Here the host gives the addresses of two pointers of its own, the input's in value and the
      // output's in ptr, and the operation writes through them.
      return Answer(getSpeakerArrangements(reinterpret_cast<ArrangementHeader**>(value),
                                           static_cast<ArrangementHeader**>(ptr)));
    case EffectOp::NextShellPlugin:
      return text ? getNextShellPlugin(text) : 0;
    case EffectOp::StartProcess:
      return startProcess();
    case EffectOp::StopProcess:
      return stopProcess();
    case EffectOp::TotalSamplesToProcess:
      return getTotalSamplesToProcess(count);
    case EffectOp::SetPanLaw:
      return Answer(setPanLaw(count, opt));
    case EffectOp::BeginLoadBank:
      return beginLoadBank(static_cast<Platform::Vst::ChunkInformation*>(ptr));
    case EffectOp::BeginLoadProgram:
      return beginLoadProgram(static_cast<Platform::Vst::ChunkInformation*>(ptr));
    case EffectOp::SetProcessPrecision:
      return Answer(setProcessPrecision(count));
    case EffectOp::MidiInputChannels:
      return getMidiInputChannelCount();
    case EffectOp::MidiOutputChannels:
      return getMidiOutputChannelCount();
    default:
      // Receives the original arguments, not the narrowed count, so the base dispatcher can still
      // judge the full value.
      return AudioEffect::dispatcher(op, index, value, ptr, opt);
  }
}

void AudioEffectX::resume() {
  AudioEffect::resume();
  // The comparison with 1 matters: canDo answers -1 for "no", which a plain truth test would take
  // as a yes. A synthesizer asks for events whatever canDo says, since the flag is tested first.
  if (hasFlag(Platform::Vst::IsSynth) || canDo("receiveVstMidiEvent") == 1) wantEvents(1);
}

bool AudioEffectX::getSpeakerArrangements(ArrangementHeader** input, ArrangementHeader** output) {
  // Each pointer is tested by itself, so a host that passes only one still gets that one cleared
  // and never reads an old address after the false answer.
  if (input) *input = nullptr;
  if (output) *output = nullptr;
  return false;
}

bool AudioEffectX::beginEdit(int32_t index) { return callHost(HostOp::BeginEdit, index) != 0; }
bool AudioEffectX::endEdit(int32_t index) { return callHost(HostOp::EndEdit, index) != 0; }
bool AudioEffectX::ioChanged() { return callHost(HostOp::IoChanged) != 0; }
bool AudioEffectX::updateDisplay() { return callHost(HostOp::UpdateDisplay) != 0; }
bool AudioEffectX::resizeEditorWindow(int32_t width, int32_t height) {
  // The width goes in the index slot and the height in the value slot.
  return callHost(HostOp::ResizeWindow, width, height) != 0;
}
bool AudioEffectX::needIdle() { return callHost(HostOp::NeedsIdle) != 0; }
void AudioEffectX::wantEvents(int32_t filter) { callHost(HostOp::WantEvents, 0, filter); }

// An answer of zero or less leaves the current rate alone. With 44100 kept, a host answering 0
// gives back 44100 and one answering 48000 gives back 48000. The answer is an integer, so a
// fraction of a hertz can't arrive this way.
double AudioEffectX::updateSampleRate() {
  const intptr_t rate = callHost(HostOp::SampleRate);
  if (rate > 0) setSampleRate(static_cast<float>(rate));
  return getSampleRate();
}

int32_t AudioEffectX::updateBlockSize() {
  const intptr_t frames = callHost(HostOp::BlockSize);
  // Same rule as for the sample rate: only a positive answer replaces the block size, so one that
  // answers 0 can't set it to zero frames.
  if (frames > 0) setBlockSize(static_cast<int32_t>(frames));
  return getBlockSize();
}

int32_t AudioEffectX::getInputLatency() { return static_cast<int32_t>(callHost(HostOp::InputLatency)); }
int32_t AudioEffectX::getOutputLatency() { return static_cast<int32_t>(callHost(HostOp::OutputLatency)); }

Platform::Vst::TimeInformation* AudioEffectX::getTimeInformation(int32_t filter) {
  // The host's integer answer is taken as an address, so 0 comes out as a null pointer and the
  // caller must test for it before reading.
  return reinterpret_cast<Platform::Vst::TimeInformation*>(callHost(HostOp::TimeInformation, 0, filter));
}

int32_t AudioEffectX::getCurrentProcessLevel() { return static_cast<int32_t>(callHost(HostOp::ProcessLevel)); }
int32_t AudioEffectX::getAutomationState() { return static_cast<int32_t>(callHost(HostOp::AutomationState)); }
int32_t AudioEffectX::getHostTempoAt(int32_t position) {
  return static_cast<int32_t>(callHost(HostOp::TempoAt, 0, position));
}
int32_t AudioEffectX::getHostAutomatableCount() { return static_cast<int32_t>(callHost(HostOp::AutomatableCount)); }
int32_t AudioEffectX::getHostParameterQuantization() {
  return static_cast<int32_t>(callHost(HostOp::Quantization));
}

Platform::Vst::EffectRecord* AudioEffectX::getPreviousPlugin() {
  return reinterpret_cast<Platform::Vst::EffectRecord*>(callHost(HostOp::PreviousPlugin));
}
Platform::Vst::EffectRecord* AudioEffectX::getNextPlugin() {
  return reinterpret_cast<Platform::Vst::EffectRecord*>(callHost(HostOp::NextPlugin));
}

int32_t AudioEffectX::willHostReplaceOrAccumulate() {
  return static_cast<int32_t>(callHost(HostOp::WillReplaceOrAccumulate));
}

// The rate is the one request value here that goes in the float slot; the integer slots stay 0 and
// the answer is dropped.
void AudioEffectX::setOutputSampleRate(float rate) { callHost(HostOp::OutputSampleRate, 0, 0, nullptr, rate); }

ArrangementHeader* AudioEffectX::getHostInputArrangement() {
  return reinterpret_cast<ArrangementHeader*>(callHost(HostOp::InputArrangement));
}
ArrangementHeader* AudioEffectX::getHostOutputArrangement() {
  return reinterpret_cast<ArrangementHeader*>(callHost(HostOp::OutputArrangement));
}

bool AudioEffectX::getHostVendorText(char* text) { return callHost(HostOp::VendorText, 0, 0, text) != 0; }
bool AudioEffectX::getHostProductText(char* text) { return callHost(HostOp::ProductText, 0, 0, text) != 0; }
int32_t AudioEffectX::getHostVendorVersion() { return static_cast<int32_t>(callHost(HostOp::VendorVersion)); }
intptr_t AudioEffectX::hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
  return callHost(HostOp::VendorSpecific, index, value, ptr, opt);
}

// A host answers -1 for "no", so only a positive answer is a yes.
bool AudioEffectX::canHostDo(const char* text) {
  // The cast only fits the text to callHost's untyped pointer argument; nothing here writes to it.
  return callHost(HostOp::CanDo, 0, 0, const_cast<char*>(text)) > 0;
}

int32_t AudioEffectX::getHostLanguage() { return static_cast<int32_t>(callHost(HostOp::Language)); }
void* AudioEffectX::getHostDirectory() { return reinterpret_cast<void*>(callHost(HostOp::Directory)); }

bool AudioEffectX::openFileSelector(Platform::Vst::FileSelector* selector) {
  return callHost(HostOp::OpenFileSelector, 0, 0, selector) != 0;
}
bool AudioEffectX::closeFileSelector(Platform::Vst::FileSelector* selector) {
  return callHost(HostOp::CloseFileSelector, 0, 0, selector) != 0;
}
void* AudioEffectX::openHostWindow(Platform::Vst::WindowRecord* window) {
  return reinterpret_cast<void*>(callHost(HostOp::OpenWindow, 0, 0, window));
}
bool AudioEffectX::closeHostWindow(Platform::Vst::WindowRecord* window) {
  return callHost(HostOp::CloseWindow, 0, 0, window) != 0;
}
bool AudioEffectX::getHostChunkFile(Platform::Vst::ChunkInformation* information) {
  return callHost(HostOp::ChunkFile, 0, 0, information) != 0;
}

bool AudioEffectX::offlineStart(Platform::Vst::AudioFile* files, int32_t count, int32_t newCount) {
  // The slots don't follow the parameter order: newCount goes in the index and count in the value.
  return callHost(HostOp::OfflineStart, newCount, count, files) != 0;
}
bool AudioEffectX::offlineRead(Platform::Vst::OfflineTask* task, int32_t option, bool readSource) {
  // The source flag is sent as 1 or 0 in the index, the option in the value.
  return callHost(HostOp::OfflineRead, readSource ? 1 : 0, option, task) != 0;
}
bool AudioEffectX::offlineWrite(Platform::Vst::OfflineTask* task, int32_t option) {
  return callHost(HostOp::OfflineWrite, 0, option, task) != 0;
}
bool AudioEffectX::offlineGetCurrentPass() { return callHost(HostOp::OfflineCurrentPass) != 0; }
bool AudioEffectX::offlineGetCurrentMetaPass() { return callHost(HostOp::OfflineCurrentMetaPass) != 0; }

// `*arrangement` must be null or come from an earlier call, because it is freed; an uninitialised
// pointer would be handed to std::free. Zero channels is valid and gives a bare header of 8 bytes,
// while two channels take 8 + 2 * 112 = 232 bytes.
bool AudioEffectX::allocateArrangement(ArrangementHeader** arrangement, int32_t channels) {
  if (!arrangement) return false;
  // Done before the count is checked, so a negative count or a failed allocation returns false
  // with `*arrangement` null and the former contents gone.
  freeArrangement(arrangement);
  if (channels < 0) return false;
  // calloc rather than malloc, so that the kind and the speaker records start at zero. It also
  // ties the memory to std::free in freeArrangement; delete must not be used on it.
  auto* allocated = static_cast<ArrangementHeader*>(std::calloc(1, Platform::Vst::ArrangementSize(channels)));
  if (!allocated) return false;
  // copyArrangement and other readers depend on this count to know how many records follow the
  // header.
  allocated->channelCount = channels;
  *arrangement = allocated;
  return true;
}

bool AudioEffectX::freeArrangement(ArrangementHeader** arrangement) {
  if (!arrangement) return false;
  // std::free accepts null, so an empty pointer also answers true. Clearing the pointer afterwards
  // keeps a second call from freeing the same block twice.
  std::free(*arrangement);
  *arrangement = nullptr;
  return true;
}

// Copies field by field because the name has to go through CopyText, which keeps it within its
// bound and terminated even when the source's name isn't.
bool AudioEffectX::copySpeaker(SpeakerRecord* target, const SpeakerRecord* source) {
  if (!target || !source) return false;
  // Leaves before the name would be read and written in the same buffer.
  if (target == source) return true;
  Platform::Vst::CopyText(target->name, source->name, Platform::Vst::kSpeakerNameBound);  // reads 63 at most
  target->kind = source->kind;
  target->azimuth = source->azimuth;
  target->elevation = source->elevation;
  target->radius = source->radius;
  target->reserved = source->reserved;
  std::memcpy(target->reservedBytes, source->reservedBytes, sizeof target->reservedBytes);
  return true;
}

// The former target is freed even when the copy then fails: after a failed allocation or a
// negative source count, `*target` is null. A null `*target` is a valid start, and the caller owns
// the result and releases it with freeArrangement.
bool AudioEffectX::copyArrangement(ArrangementHeader** target, const ArrangementHeader* source) {
  if (!target || !source) return false;
  if (*target == source) return true;  // freeing the target would free the source
  // Allocates by the source's count, so the loop below writes exactly as many records as there is
  // room for.
  if (!allocateArrangement(target, source->channelCount)) return false;
  (*target)->kind = source->kind;
  for (int32_t i = 0; i < source->channelCount; ++i) {
    if (!copySpeaker(Platform::Vst::SpeakerAt(*target, i), Platform::Vst::SpeakerAt(source, i))) return false;
  }
  return true;
}

}  // namespace Kestrune::Vst
