#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/aax/aax_cpacketdispatcher.h"
#include "plugin/aax/aax_cparametermanager.h"

namespace Kestrune::Aax {

// What the plug-in's processor tells of one of its parameters.
struct ProcessorParameter {
  std::string name;
  float defaultValue = 0.0f;
  bool automatable = true;
  int32_t steps = 0x7FFFFFFF;
  bool inverted = false;
};

// The plug-in's parameters, added in this order:
// - "MasterBypassID" ("Master Bypass", off by default, shown "bypass" and "on", 2 steps, discrete), whose value
//   reaches the processing procedure as a 4-byte packet on the bypass field;
// - one per processor parameter, its identifier the index in decimal: a float from 0 to 1 shown with three
//   decimals, named by the processor's name cut to 31 characters with a short name of its first 4, with the
//   processor's steps (continuous above 1000, else discrete) and orientation 19 when inverted.
void AddPluginParameters(AAX_CParameterManager& manager, AAX_CPacketDispatcher& dispatcher,
                         const std::vector<ProcessorParameter>& processorParameters);

}  // namespace Kestrune::Aax
