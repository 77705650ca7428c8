/*
 * Connects the host's effect calls to a JUCE processor. The constructor makes the processor,
 * InitializeEffect prepares it and builds the host's parameters from it, and the parameter methods
 * then translate identifiers to processor indexes, leaving those that do not match to the base
 * class. Process recovers the object from the private field and runs audio in place. Making,
 * preparing, saving, restoring and deleting the processor go through the message thread, while
 * audio and parameter calls run on the caller's thread.
 */
#include "plugin/wrapper/aax/juceaax_processor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/shared/logger.h"
#include "platform/aax/processing.h"
#include "plugin/aax/aax_cstring.h"
#include "plugin/aax/pluginparameters.h"
#include "plugin/source/juceaudioprocessor.h"
#include "plugin/wrapper/aax/newobject.h"

// The plug-in's processor serves JUCE's legacy parameter calls (steps, defaults, automation, orientation and
// names of a length are JUCE's own answers for them); they are deprecated in JUCE 7.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace Kestrune::Wrapper::Aax {
namespace {

// Runs a step that calls into the processor: an exception is logged and answered as the entry points do.
template <class Step>
Result Guarded(Step step) {
  // Exceptions not derived from std::exception are swallowed without a log entry but give the same
  // error.
  try {
    return step();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  } catch (...) {
  }
  return kErrorUnexpected;
}

// Layouts other than stereo count as 0 channels, which later makes ProcessContext return before
// touching audio.
int ChannelsOf(uint32_t layout) { return layout == kLayoutStereo ? 2 : 0; }

}  // namespace

IACFUnknown* JuceAAX_Processor::Create() { return NewObject<JuceAAX_Processor>(); }

JuceAAX_Processor::JuceAAX_Processor() {
  PluginMessageThread::Call([this] {
    // JUCE's processor constructor reads this setting, so it must precede createPluginFilter; it
    // is put back afterwards so that processors made later do not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_AAX);
    std::unique_ptr<juce::AudioProcessor> made(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    // The type is checked while the first owner still holds the object, so a processor of another
    // type is deleted on the message thread. The exception travels through Call and the
    // constructor to NewObject, which returns null.
    auto* processor = dynamic_cast<JuceAudioProcessor*>(made.get());
    if (processor == nullptr) throw std::runtime_error("The plug-in's processor could not be made");
    made.release();
    processor_.reset(processor);
  });
  // The play head keeps the address of the rate, not its value, so it sees the rate that
  // InitializeEffect reads later.
  playHead_.Bind(this, &sampleRate_);
  processor_->setPlayHead(&playHead_);
  processor_->addListener(this);
}

JuceAAX_Processor::~JuceAAX_Processor() {
  // The processor holds plain pointers to this object and its play head, so both are withdrawn
  // before it is deleted.
  processor_->removeListener(this);
  processor_->setPlayHead(nullptr);
  try {
    PluginMessageThread::Call([this] { processor_.reset(); });
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

Result JuceAAX_Processor::InnerQueryInterface(const IID& iid, void** object) {
  if (object == nullptr || iid != kIidJuceAaxProcessor) return AAX_CEffectParameters::InnerQueryInterface(iid, object);
  *object = this;
  // The caller receives a reference of its own and must release it, as CreateViewContents does.
  AddRef();
  return kSuccess;
}

// The order matters: the rate and layouts are needed to prepare the processor, the latency is read
// after prepareToPlay because preparing may change it, and the parameters must exist before
// ApplyProcessorValues can fill them.
Result JuceAAX_Processor::InitializeEffect() {
  return Guarded([this] {
    uint32_t inputLayout = kLayoutNone, outputLayout = kLayoutNone;
    Controller()->GetSampleRate(&sampleRate_);
    Controller()->GetInputLayout(&inputLayout);
    Controller()->GetOutputLayout(&outputLayout);
    const int inputs = ChannelsOf(inputLayout), outputs = ChannelsOf(outputLayout);
    // Stereo on both sides gives 2; stereo on one side only gives 0.
    channels_ = std::min(inputs, outputs);
    PluginMessageThread::Call([&] {
      processor_->setPlayConfigDetails(inputs, outputs, sampleRate_, kPreparedBlockSize);
      processor_->prepareToPlay(sampleRate_, kPreparedBlockSize);
    });
    Controller()->SetLatency(processor_->getLatencySamples());

    std::vector<ProcessorParameter> parameters;
    for (int index = 0; index < processor_->getNumParameters(); ++index) {
      parameters.push_back({processor_->getParameterName(index).toStdString(),
                            processor_->getParameterDefaultValue(index), processor_->isParameterAutomatable(index),
                            processor_->getParameterNumSteps(index), processor_->isParameterOrientationInverted(index)});
    }
    AddPluginParameters(parameterManager_, packetDispatcher_, parameters);
    ApplyProcessorValues();
    return kSuccess;
  });
}

// Matches the identifier as text against each index in decimal, so "1" gives 1 but "01" gives -1.
// An index also needs a parameter in the manager, which lets the setters use the manager's lookup
// without a null check.
int JuceAAX_Processor::ProcessorIndex(const char* id) const {
  if (id == nullptr || parameterManager_.GetParameterByID(id) == nullptr) return -1;
  for (int index = 0; index < processor_->getNumParameters(); ++index)
    if (std::to_string(index) == id) return index;
  return -1;
}

void JuceAAX_Processor::ApplyProcessorValues() {
  // Called after initialization and after a state is restored, since both can leave the processor
  // with values the host's parameters do not show. Indexes without a host parameter are skipped.
  for (int index = 0; index < processor_->getNumParameters(); ++index) {
    if (AAX_IParameter* parameter = parameterManager_.GetParameterByID(std::to_string(index).c_str()))
      parameter->UpdateNormalizedValue(processor_->getParameter(index));
  }
}

Result JuceAAX_Processor::GetParameterName(const char* id, AAX_IString* name) const {
  const int index = ProcessorIndex(id);
  if (index < 0) return AAX_CEffectParameters::GetParameterName(id, name);
  name->Set(processor_->getParameterName(index).toRawUTF8());
  return kSuccess;
}

Result JuceAAX_Processor::GetParameterNameOfLength(const char* id, AAX_IString* name, int32_t length) const {
  const int index = ProcessorIndex(id);
  if (index < 0) return AAX_CEffectParameters::GetParameterNameOfLength(id, name, length);
  // The processor names its parameters by index only; JUCE cuts that name to the length.
  juce::AudioProcessor& processor = *processor_;
  name->Set(processor.getParameterName(index, length).toRawUTF8());
  return kSuccess;
}

Result JuceAAX_Processor::GetParameterDefaultNormalizedValue(const char* id, double* value) const {
  const int index = ProcessorIndex(id);
  if (index < 0) return AAX_CEffectParameters::GetParameterDefaultNormalizedValue(id, value);
  *value = processor_->getParameterDefaultValue(index);
  return kSuccess;
}

Result JuceAAX_Processor::GetParameterStringFromValue(const char* id, double value, AAX_IString* text,
                                                       int32_t maxLength) const {
  const int index = ProcessorIndex(id);
  if (index < 0) return AAX_CEffectParameters::GetParameterStringFromValue(id, value, text, maxLength);
  juce::String shown = JuceAudioProcessor::GetParameterTextForValue(index, static_cast<float>(value));
  // The limit counts characters, not UTF-8 bytes, and zero or less means no limit: with 3, "12.5
  // dB" becomes "12.".
  if (maxLength > 0) shown = shown.substring(0, maxLength);
  text->Set(shown.toRawUTF8());
  return kSuccess;
}

Result JuceAAX_Processor::GetParameterNormalizedValue(const char* id, double* value) const {
  const int index = ProcessorIndex(id);
  if (index < 0) return AAX_CEffectParameters::GetParameterNormalizedValue(id, value);
  *value = processor_->getParameter(index);
  return kSuccess;
}

Result JuceAAX_Processor::SetParameterNormalizedValue(const char* id, double value) {
  const int index = ProcessorIndex(id);
  if (index < 0) return AAX_CEffectParameters::SetParameterNormalizedValue(id, value);
  // The value goes to both sides, because GetParameterNormalizedValue reads the processor while
  // the host's parameter keeps its own copy.
  processor_->setParameter(index, static_cast<float>(value));
  parameterManager_.GetParameterByID(id)->SetValueWithFloat(static_cast<float>(value));
  return kSuccess;
}

Result JuceAAX_Processor::SetParameterNormalizedRelative(const char* id, double delta) {
  const int index = ProcessorIndex(id);
  if (index < 0) return AAX_CEffectParameters::SetParameterNormalizedRelative(id, delta);
  // The processor takes the limited value; the host's parameter limits through its own taper.
  const double value = processor_->getParameter(index) + delta;
  // From 0.9 with a delta of 0.25, the processor gets 1.0 and the host's parameter gets 1.15.
  processor_->setParameter(index, static_cast<float>(std::clamp(value, 0.0, 1.0)));
  parameterManager_.GetParameterByID(id)->SetValueWithFloat(static_cast<float>(value));
  return kSuccess;
}

Result JuceAAX_Processor::UpdateParameterNormalizedValue(const char* id, double value, int32_t source) {
  const Result result = AAX_CEffectParameters::UpdateParameterNormalizedValue(id, value, source);
  const int index = ProcessorIndex(id);
  // The processor follows only an update that the base accepted; the bypass has index -1 and stays
  // with the base.
  if (result == kSuccess && index >= 0) processor_->setParameter(index, static_cast<float>(value));
  return result;
}

Result JuceAAX_Processor::ResetFieldData(int32_t field, void* data, uint32_t size) {
  AAX_CEffectParameters::ResetFieldData(field, data, size);
  // Only a field of the expected size takes the pointer. Its bytes are copied, so the host's
  // memory needs no particular alignment.
  if (field == kFieldPrivate && size == kPrivateFieldSize) {
    JuceAAX_Processor* self = this;
    std::memcpy(data, &self, sizeof self);
  }
  return kSuccess;
}

Result JuceAAX_Processor::GetNumberOfChunks(int32_t* count) const {
  *count = 2;
  return kSuccess;
}

Result JuceAAX_Processor::GetChunkIDFromIndex(int32_t index, uint32_t* id) const {
  // Index 1 is the processor's state; other indexes, including 0 for the base's own chunk, go to
  // the base.
  if (index != 1) return AAX_CEffectParameters::GetChunkIDFromIndex(index, id);
  *id = kStateChunkId;
  return kSuccess;
}

Result JuceAAX_Processor::GetChunkSize(uint32_t id, uint32_t* size) {
  if (id != kStateChunkId) return AAX_CEffectParameters::GetChunkSize(id, size);
  return Guarded([&] {
    // The state is captured here and kept, not just measured, so that GetChunk copies exactly the
    // number of bytes reported even if the processor changes in between.
    PluginMessageThread::Call([this] {
      stateChunk_.reset();
      processor_->getStateInformation(stateChunk_);
    });
    stateChunkReady_ = true;
    *size = static_cast<uint32_t>(stateChunk_.getSize());
    return kSuccess;
  });
}

Result JuceAAX_Processor::GetChunk(uint32_t id, ChunkHeader* chunk) {
  // The ready flag stays set after a read, so repeated calls hand out the same capture until
  // GetChunkSize takes a new one.
  if (id != kStateChunkId) return AAX_CEffectParameters::GetChunk(id, chunk);
  // The host's record has the room that GetChunkSize reported: without it the state is not written.
  if (!stateChunkReady_) return kErrorChunkSize;
  chunk->size = static_cast<int32_t>(stateChunk_.getSize());
  chunk->version = 0;
  std::memset(chunk->name, 0, sizeof chunk->name);
  // An empty block may have no data pointer, and memcpy must not be given null even for zero
  // bytes.
  if (stateChunk_.getSize() > 0) std::memcpy(chunk->Data(), stateChunk_.getData(), stateChunk_.getSize());
  return kSuccess;
}

Result JuceAAX_Processor::SetChunk(uint32_t id, const ChunkHeader* chunk) {
  if (id != kStateChunkId) return AAX_CEffectParameters::SetChunk(id, chunk);
  // An empty chunk succeeds and leaves the current state as it is.
  if (chunk->size <= 0) return kSuccess;
  return Guarded([&] {
    PluginMessageThread::Call([&] { processor_->setStateInformation(chunk->Data(), chunk->size); });
    // Restoring changes the processor directly, so the host's parameters are brought into line
    // afterwards.
    ApplyProcessorValues();
    return kSuccess;
  });
}

void JuceAAX_Processor::audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) {
  // The listener is attached in the constructor, so a change can arrive before there is a
  // controller.
  if (details.latencyChanged && Controller() != nullptr) Controller()->SetLatency(processor->getLatencySamples());
}

void JuceAAX_Processor::Process(void* const* begin, const void* end) {
  // The range is an array of context pointers, each leading to a table of field pointers. A
  // context whose private field is missing or still holds a null pointer is skipped.
  for (auto* context = begin; context != end; ++context) {
    auto* const* fields = static_cast<void* const*>(*context);
    JuceAAX_Processor* effect = nullptr;
    if (fields[kFieldPrivate] != nullptr) std::memcpy(&effect, fields[kFieldPrivate], sizeof effect);
    if (effect != nullptr) effect->ProcessContext(fields);
  }
}

void JuceAAX_Processor::ProcessContext(void* const* fields) {
  const int32_t frames = *static_cast<const int32_t*>(fields[kFieldBufferLength]);
  const auto* bypass = static_cast<const int32_t*>(fields[kFieldBypass]);
  const bool bypassed = bypass != nullptr && *bypass != 0;
  const auto* const* inputs = static_cast<const float* const*>(fields[kFieldInputs]);
  auto* const* outputs = static_cast<float* const*>(fields[kFieldOutputs]);
  // Passed on before the early return, so the processor learns of a bypass change even with an
  // empty block.
  processor_->SetHostBypassed(bypassed);
  if (frames <= 0 || channels_ == 0) return;
  for (int channel = 0; channel < channels_; ++channel) {
    // processBlock works in place, so the input is first copied to the output; 512 frames are 2048
    // bytes a channel. When the host uses one buffer for both, there is nothing to copy.
    if (outputs[channel] != inputs[channel]) std::memcpy(outputs[channel], inputs[channel], sizeof(float) * frames);
  }
  // The outputs already hold the input, which is the bypassed sound.
  if (bypassed) return;
  // Code that holds JUCE's callback lock keeps processBlock from running meanwhile.
  const juce::ScopedLock lock(processor_->getCallbackLock());
  // The buffer refers to the host's output memory and owns no samples, so the processor's result
  // lands there directly.
  juce::AudioBuffer<float> buffer(outputs, channels_, frames);
  juce::MidiBuffer midi;
  processor_->processBlock(buffer, midi);
}

}  // namespace Kestrune::Wrapper::Aax
