/*
 * Turns the host's calls into calls on a JUCE processor and carries the processor's own notices
 * back to the host. Audio is copied into the output buffers and processed there in place, or only
 * delayed while the host bypasses the effect. The callback lock keeps the bypass delay line from
 * being resized while a block runs. Notices of a changed latency or display wait in two atomic
 * flags until a thread that may call the host sends them.
 */
#include "plugin/wrapper/vst/vsteffect.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/shared/logger.h"
#include "plugin/wrapper/common/legacyparameters.h"
#include "plugin/wrapper/vst/vsteditor.h"

namespace Kestrune::Wrapper {

using Platform::Vst::CopyText;
using Platform::Vst::EffectOp;

namespace {

constexpr int kChannels = 2;
constexpr const char* kVendor = "Kestrune";

// A text the host passed, read no further than `bound` bytes: hosts' buffers need not be terminated.
juce::String HostText(const char* text, int32_t bound) {
  return juce::String::fromUTF8(text, static_cast<int>(strnlen(text, static_cast<size_t>(bound))));
}

}  // namespace

Platform::Vst::EffectRecord* VstEffect::Create(Platform::Vst::HostCallback host) {
  try {
    PluginMessageThread::Use use;
    std::unique_ptr<JuceAudioProcessor> processor;
    PluginMessageThread::Call([&] {
      // JUCE keeps this type per thread and the processor's constructor reads it, so it is set
      // within the same call that makes the processor, then put back for later ones.
      juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST);
      std::unique_ptr<juce::AudioProcessor> made(createPluginFilter());
      juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
      // A processor of another class stays with `made` and is deleted here, on the message thread;
      // Create then answers null.
      if (auto* ours = dynamic_cast<JuceAudioProcessor*>(made.get())) {
        made.release();
        processor.reset(ours);
      }
    });
    if (!processor) return nullptr;
    return (new VstEffect(host, std::move(use), std::move(processor)))->getRecord();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  } catch (...) {
  }
  return nullptr;  // nothing thrown crosses into the host
}

VstEffect::VstEffect(Platform::Vst::HostCallback host, PluginMessageThread::Use use,
                     std::unique_ptr<JuceAudioProcessor> processor)
    : AudioEffectX(host, 1, kVstParameterCount), use_(std::move(use)), processor_(std::move(processor)) {
  setInputCount(kChannels);
  setOutputCount(kChannels);
  setUniqueId(kVstUniqueId);
  getRecord()->version = kVstVersion;
  setProgramsAreChunks(true);
  if (processor_->hasEditor()) {
    setFlag(Platform::Vst::HasEditor, true);
    setEditor(std::make_unique<VstEditor>(*processor_));
  }
  setInitialDelay(processor_->getLatencySamples());
  // Registered last, so that no notice arrives before the editor and the delay are set.
  processor_->addListener(this);
}

VstEffect::~VstEffect() {
  // The editor goes first because it refers to the processor. Its destructor may use Call again
  // from here, so Call has to work on the message thread itself.
  PluginMessageThread::Call([this] {
    setEditor(nullptr);
    processor_->removeListener(this);
    processor_.reset();
  });
}

intptr_t VstEffect::dispatcher(int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  const intptr_t answer = AudioEffectX::dispatcher(op, index, value, ptr, opt);
  // Close ends the effect's life, so no member may be read after it. For other op-codes the base
  // has finished its work by now, and requests raised meanwhile can go out on this thread.
  if (op != static_cast<int32_t>(EffectOp::Close)) SendDeferredRequests();
  return answer;
}

void VstEffect::resume() {
  const double rate = getSampleRate();
  const int block = getBlockSize();
  PluginMessageThread::Call([&] {
    // The processor must know its channels, rate and block size before prepareToPlay, which may
    // ask for them.
    processor_->setPlayConfigDetails(kChannels, kChannels, rate, block);
    processor_->prepareToPlay(rate, block);
  });
  // Preparation can change the latency, so the delay line is fitted only afterwards.
  PrepareBypassDelay();
  AudioEffectX::resume();
}

void VstEffect::suspend() {
  PluginMessageThread::Call([this] { processor_->releaseResources(); });
}

void VstEffect::processReplacing(float** inputs, float** outputs, int32_t frames) {
  if (frames <= 0 || !inputs || !outputs) return;
  const int32_t inputCount = getRecord()->inputCount, outputCount = getRecord()->outputCount;
  // All pointers are checked before the first write, so a refused block leaves the outputs
  // untouched.
  for (int32_t c = 0; c < outputCount; ++c)
    if (!outputs[c] || (c < inputCount && !inputs[c])) return;

  const bool offline = getCurrentProcessLevel() == static_cast<int32_t>(Platform::Vst::ProcessLevel::Offline);
  if (offline != processor_->isNonRealtime()) processor_->setNonRealtime(offline);

  const auto bytes = static_cast<size_t>(frames) * sizeof(float);
  // The processor works in place, so each output first receives its input, or silence if it has
  // none. Hosts may pass one buffer as both, in which case there is nothing to copy.
  for (int32_t c = 0; c < outputCount; ++c) {
    if (c >= inputCount) {
      std::memset(outputs[c], 0, bytes);
    } else if (outputs[c] != inputs[c]) {
      std::memmove(outputs[c], inputs[c], bytes);
    }
  }
  const juce::ScopedLock lock(processor_->getCallbackLock());
  if (processor_->IsHostBypassed()) {
    // The dry signal is held back by the processor's latency, so it stays aligned with what the
    // host compensates for: with 512 samples of latency, input frame 0 comes out as frame 512.
    bypassDelay_.Process(outputs, std::min(inputCount, outputCount), frames);
    return;
  }
  juce::AudioBuffer<float> buffer(outputs, outputCount, frames);
  // The processor may have left events in the buffer during the last block.
  midi_.clear();
  processor_->processBlock(buffer, midi_);
}

void VstEffect::setParameter(int32_t index, float value) { processor_->setParameter(index, value); }

float VstEffect::getParameter(int32_t index) { return processor_->getParameter(index); }

void VstEffect::getParameterLabel(int32_t, char* label) { CopyText(label, "", Platform::Vst::kParameterLabelBound); }

void VstEffect::getParameterDisplay(int32_t index, char* text) {
  CopyText(text, processor_->getParameterText(index).toRawUTF8(), Platform::Vst::kParameterDisplayBound);
}

void VstEffect::getParameterName(int32_t index, char* name) {
  CopyText(name, processor_->getParameterName(index).toRawUTF8(), Platform::Vst::kParameterNameBound);
}

bool VstEffect::canParameterBeAutomated(int32_t index) { return IsParameterAutomatable(*processor_, index); }

int32_t VstEffect::getProgram() {
  int32_t program = 0;
  // The lambda writes to a local, which relies on Call returning only after it has run.
  PluginMessageThread::Call([&] { program = processor_->getCurrentProgram(); });
  return program;
}

void VstEffect::setProgram(int32_t program) {
  AudioEffectX::setProgram(program);
  PluginMessageThread::Call([&] { processor_->setCurrentProgram(program); });
}

void VstEffect::setProgramName(const char* name) {
  const juce::String text = HostText(name, Platform::Vst::kProgramNameBound);
  PluginMessageThread::Call([&] { processor_->changeProgramName(processor_->getCurrentProgram(), text); });
}

void VstEffect::getProgramName(char* name) {
  juce::String text;
  PluginMessageThread::Call([&] { text = processor_->getProgramName(processor_->getCurrentProgram()); });
  CopyText(name, text.toRawUTF8(), Platform::Vst::kProgramNameBound);
}

bool VstEffect::getProgramNameByIndex(int32_t, int32_t index, char* name) {
  if (index < 0 || index >= getRecord()->programCount) return false;
  juce::String text;
  PluginMessageThread::Call([&] { text = processor_->getProgramName(index); });
  CopyText(name, text.toRawUTF8(), Platform::Vst::kProgramNameBound);
  return true;
}

// The flag for bank or preset is ignored: both get the whole state. The bytes stay in a member
// because the host reads them after the return.
int32_t VstEffect::getChunk(void** data, bool) {
  PluginMessageThread::Call([this] {
    chunk_.reset();
    processor_->getStateInformation(chunk_);
  });
  *data = chunk_.getData();
  return static_cast<int32_t>(chunk_.getSize());
}

int32_t VstEffect::setChunk(void* data, int32_t size, bool) {
  if (!data || size <= 0) return 0;
  // A latency change raised in here only sets a flag, as this runs on the message thread;
  // dispatcher sends it to the host after setChunk has returned.
  PluginMessageThread::Call([&] { processor_->setStateInformation(data, size); });
  return 0;
}

bool VstEffect::getEffectName(char* name) {
  CopyText(name, processor_->getName().toRawUTF8(), Platform::Vst::kEffectNameBound);
  return true;
}

bool VstEffect::getVendorText(char* text) {
  CopyText(text, kVendor, Platform::Vst::kVendorTextBound);
  return true;
}

bool VstEffect::getProductText(char* text) {
  CopyText(text, processor_->getName().toRawUTF8(), Platform::Vst::kProductTextBound);
  return true;
}

int32_t VstEffect::canDo(const char* text) {
  // Compared within the longest known text and its zero, so an unterminated text is read no further.
  static const char* const kEventTexts[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                            "sendVstMidiEvent"};
  // The count of 7 includes the zero, so "bypassed" does not match and is answered as unknown.
  if (std::strncmp(text, "bypass", sizeof "bypass") == 0) return Platform::Vst::kCanDoYes;
  for (const char* known : kEventTexts)
    if (std::strncmp(text, known, std::strlen(known) + 1) == 0) return Platform::Vst::kCanDoNo;
  return Platform::Vst::kCanDoUnknown;
}

bool VstEffect::setBypass(bool bypass) {
  processor_->SetHostBypassed(bypass);
  // Comes after the switch, because the length of the delay depends on the bypass state.
  PrepareBypassDelay();
  return true;
}

bool VstEffect::setSpeakerArrangements(Platform::Vst::ArrangementHeader* input,
                                       Platform::Vst::ArrangementHeader* output) {
  return input && output && input->channelCount == kChannels && output->channelCount == kChannels;
}

void VstEffect::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) {
  callHost(Platform::Vst::HostOp::ParameterChanged, index, 0, nullptr, value);
}

void VstEffect::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) {
  if (details.latencyChanged) {
    // The record is updated before ioChanged is requested, so a host that reads it again in answer
    // finds the new delay.
    setInitialDelay(processor_->getLatencySamples());
    PrepareBypassDelay();
    ioChangedPending_ = true;
  } else {
    displayPending_ = true;
  }
  // On the message thread the flags wait for the end of a dispatcher call; on other threads, such
  // as the audio thread, the requests go out at once.
  if (!PluginMessageThread::IsCurrentThread()) SendDeferredRequests();
}

void VstEffect::SendDeferredRequests() {
  // The flag is cleared before the host is called, so a change raised during that call is kept for
  // the next round. Several changes before it become one request.
  if (ioChangedPending_.exchange(false)) ioChanged();
  if (displayPending_.exchange(false)) updateDisplay();
}

void VstEffect::PrepareBypassDelay() {
  const juce::ScopedLock lock(processor_->getCallbackLock());
  const int latency = processor_->IsHostBypassed() ? processor_->getLatencySamples() : 0;
  // Prepare empties the line, so it is skipped when the length is unchanged: a repeated bypass
  // call does not cut a gap into the sound. Without bypass the length is 0, so with a latency of
  // 512 switching on goes from 0 to 512 and starts silent.
  if (latency != bypassDelay_.Frames()) bypassDelay_.Prepare(kChannels, latency);
}

}  // namespace Kestrune::Wrapper
