#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/aax/aax_ceffectgui.h"
#include "plugin/aax/aax_ceffectparameters.h"
#include "plugin/aax/aax_vcollection.h"
#include "plugin/aax/pluginparameters.h"

// A plug-in with the real parameters and description shape but no processor: its effect builds the bypass and
// three stand-in processor parameters, and its procedure passes audio through.
namespace Kestrune::Aax::Testing {

// The stand-ins for the processor's parameters "0" to "2".
std::vector<ProcessorParameter> StubProcessorParameters();

class CStubEffect : public AAX_CEffectParameters {
 public:
  static constexpr int32_t kLatency = 32;
  static IACFUnknown* Create() { return (new CStubEffect)->GetPrivateUnknown(); }

  // Reads the rate and layouts, reports the latency and builds the parameters.
  Result InitializeEffect() override;
  // The private field receives this object.
  Result ResetFieldData(int32_t field, void* data, uint32_t size) override;

  float sampleRate = 0.0f;
  int channels = 0;
  // What the procedure saw, last call.
  int32_t processedFrames = 0;
  bool hostBypassed = false;
  int processCalls = 0;
};

class CStubGui : public AAX_CEffectGUI {
 public:
  static IACFUnknown* Create() { return (new CStubGui)->GetPrivateUnknown(); }

  Result GetViewSize(ViewSize* size) override;
  Result ParameterUpdated(const char* id) override;
  void CreateViewContents() override { ++contentsMade; }
  void CreateViewContainer() override { attached = GetViewContainerType() == 3 && GetViewContainerPtr() != nullptr; }
  void DeleteViewContainer() override { attached = false; }

  int contentsMade = 0;
  bool attached = false;
  std::vector<std::string> updated;
};

// Passes each instance's inputs to its outputs and records what it saw on the instance's effect.
void StubProcess(void* const* begin, const void* end);

// The description: one effect with both creators, one stereo component with the five fields, the procedure.
Result DescribeStubPlugin(AAX_ICollection& collection);

}  // namespace Kestrune::Aax::Testing
