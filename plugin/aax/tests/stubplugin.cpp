/*
 * Describes a small stereo effect to the host and gives it its behaviour. DescribeStubPlugin
 * registers the two creators, the fields and the procedure. ResetFieldData puts the effect's own
 * address into the private field, and StubProcess reads it back from there to find its effect.
 * InitializeEffect sets the channel count that StubProcess copies by, so it must run before audio
 * can pass.
 */
#include "plugin/aax/tests/stubplugin.h"

#include <cstring>

#include "platform/aax/processing.h"
#include "plugin/aax/pluginparameters.h"

namespace Kestrune::Aax::Testing {

std::vector<ProcessorParameter> StubProcessorParameters() {
  return {{"Calibration bypass", 1.0f, true, 0x7FFFFFFF, false},
          {"Mono monitoring", 0.0f, true, 0x7FFFFFFF, false},
          {"Plugin mode", 0.0f, true, 2, true}};
}

Result CStubEffect::InitializeEffect() {
  uint32_t in = kLayoutNone, out = kLayoutNone;
  Controller()->GetSampleRate(&sampleRate);
  Controller()->GetInputLayout(&in);
  Controller()->GetOutputLayout(&out);
  // Anything but stereo in and out, say mono in and stereo out, gives 0, and StubProcess then
  // copies no audio and leaves the outputs as they are.
  channels = in == kLayoutStereo && out == kLayoutStereo ? 2 : 0;
  Controller()->SetLatency(kLatency);
  AddPluginParameters(parameterManager_, packetDispatcher_, StubProcessorParameters());
  return kSuccess;
}

Result CStubEffect::ResetFieldData(int32_t field, void* data, uint32_t size) {
  AAX_CEffectParameters::ResetFieldData(field, data, size);
  if (field == kFieldPrivate && size == kPrivateFieldSize) {
    // Copies the pointer's bytes, not the object, so StubProcess works on the live effect; the
    // field is valid only while that effect lives.
    CStubEffect* self = this;
    std::memcpy(data, &self, sizeof self);
  }
  return kSuccess;
}

Result CStubGui::GetViewSize(ViewSize* size) {
  *size = {600.0f, 900.0f};
  return kSuccess;
}

Result CStubGui::ParameterUpdated(const char* id) {
  updated.emplace_back(id);
  return kSuccess;
}

void StubProcess(void* const* begin, const void* end) {
  // The range is an array of instance pointers, each leading to a table of field pointers indexed
  // by field number; an empty range does nothing.
  for (auto* instance = begin; instance != end; ++instance) {
    auto* const* fields = static_cast<void* const*>(*instance);
    CStubEffect* effect = nullptr;
    std::memcpy(&effect, fields[kFieldPrivate], sizeof effect);
    const auto* const* inputs = static_cast<const float* const*>(fields[kFieldInputs]);
    auto* const* outputs = static_cast<float* const*>(fields[kFieldOutputs]);
    const int32_t frames = *static_cast<const int32_t*>(fields[kFieldBufferLength]);
    const auto* bypass = static_cast<const int32_t*>(fields[kFieldBypass]);
    for (int channel = 0; channel < effect->channels; ++channel) {
      // When input and output share one buffer the samples are already in place, and memcpy must
      // not be given overlapping ranges.
      if (outputs[channel] != inputs[channel]) std::memcpy(outputs[channel], inputs[channel], frames * sizeof(float));
    }
    effect->processedFrames = frames;
    effect->hostBypassed = bypass != nullptr && *bypass != 0;
    ++effect->processCalls;
  }
}

Result DescribeStubPlugin(AAX_ICollection& collection) {
  AAX_IEffectDescriptor* descriptor = collection.NewDescriptor();
  if (descriptor == nullptr) return kErrorMissing;
  descriptor->AddName("Kestrune Stub");
  descriptor->AddCreator(&CStubGui::Create, kCreatorGui);
  descriptor->AddCreator(&CStubEffect::Create, kCreatorEffectParameters);
  AAX_IComponentDescriptor* component = descriptor->NewComponentDescriptor();
  component->AddAudioIn(kFieldInputs);
  component->AddAudioOut(kFieldOutputs);
  component->AddAudioBufferLength(kFieldBufferLength);
  component->AddDataInPort(kFieldBypass, kBypassPacketSize, 1);
  component->AddPrivateData(kFieldPrivate, kPrivateFieldSize, 0);
  AAX_IPropertyMap* properties = component->NewPropertyMap();
  properties->AddProperty(51, kLayoutStereo);
  properties->AddProperty(52, kLayoutStereo);
  component->AddProcessProc(&StubProcess, properties, 0, 0, 0);
  descriptor->AddComponent(component);
  collection.AddEffect("com.kestrune.stub.aax", descriptor);
  collection.SetManufacturerName("Kestrune");
  collection.AddProductName("Kestrune Stub");
  collection.SetProductVersion(0x0004040A);
  return kSuccess;
}

}  // namespace Kestrune::Aax::Testing
