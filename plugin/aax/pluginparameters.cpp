/*
 * Builds the bypass switch and one float per processor parameter, moving each into the manager,
 * which then owns it. The bypass must go first: it takes index 0, so processor parameter n has the
 * identifier "n" but stands at index n + 1.
 */
#include "plugin/aax/pluginparameters.h"

#include <memory>

#include "platform/aax/processing.h"
#include "plugin/aax/aax_ceffectparameters.h"
#include "plugin/aax/aax_cparameter.h"

namespace Kestrune::Aax {
namespace {

constexpr uint32_t kContinuousAbove = 1000;
constexpr int32_t kInvertedOrientation = 19;
constexpr size_t kMaxNameLength = 31;
constexpr size_t kShortNameLength = 4;

}  // namespace

void AddPluginParameters(AAX_CParameterManager& manager, AAX_CPacketDispatcher& dispatcher,
                         const std::vector<ProcessorParameter>& processorParameters) {
  auto bypass = std::make_unique<AAX_CParameter<bool>>(
      AAX_CEffectParameters::kMasterBypassId, AAX_CString("Master Bypass"), false, AAX_CBinaryTaperDelegate<bool>(),
      AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
  bypass->SetNumberOfSteps(2);
  bypass->SetType(AAX_CParameter<bool>::kDiscrete);
  manager.AddParameter(std::move(bypass));
  // The handler keeps the dispatcher's address. Only the bypass gets a packet here; the floats
  // below are registered with the manager alone.
  dispatcher.RegisterPacket(AAX_CEffectParameters::kMasterBypassId, kFieldBypass,
                            AAX_CPacketHandler<AAX_CPacketDispatcher>(&dispatcher,
                                                                       &AAX_CPacketDispatcher::GenerateSingleValuePacket));

  for (size_t index = 0; index < processorParameters.size(); ++index) {
    const ProcessorParameter& source = processorParameters[index];
    auto parameter = std::make_unique<AAX_CParameter<float>>(
        std::to_string(index).c_str(), AAX_CString(source.name.substr(0, kMaxNameLength)), source.defaultValue,
        AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f), AAX_CNumberDisplayDelegate<float, 3, 0>(), source.automatable);
    // substr counts bytes and takes a shorter name whole: "Calibration bypass" gives "Cali", and
    // an empty name stays empty.
    parameter->AddShortenedName(AAX_CString(source.name.substr(0, kShortNameLength)));
    // Compared as unsigned: 1000 steps are still discrete, 1001 are continuous, and so is the
    // default 0x7FFFFFFF.
    const auto steps = static_cast<uint32_t>(source.steps);
    parameter->SetNumberOfSteps(steps);
    parameter->SetType(steps > kContinuousAbove ? AAX_CParameter<float>::kContinuous : AAX_CParameter<float>::kDiscrete);
    parameter->SetOrientation(source.inverted ? kInvertedOrientation : 0);
    manager.AddParameter(std::move(parameter));
  }
}

}  // namespace Kestrune::Aax
