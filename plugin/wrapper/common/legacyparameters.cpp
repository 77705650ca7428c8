/*
 * Forwards the index-based query with GCC's deprecation warning silenced around this one
 * definition, so that its callers compile without it.
 */
#include "plugin/wrapper/common/legacyparameters.h"

namespace Kestrune::Wrapper {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool IsParameterAutomatable(const juce::AudioProcessor& processor, int index) {
  return processor.isParameterAutomatable(index);
}

#pragma GCC diagnostic pop

}  // namespace Kestrune::Wrapper
