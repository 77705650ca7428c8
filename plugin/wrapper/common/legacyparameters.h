#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Kestrune::Wrapper {

// JUCE 7 marks the index-based parameter calls deprecated; the plug-in's processor serves them, and the
// wrappers reach the ones it does not override through here.
bool IsParameterAutomatable(const juce::AudioProcessor& processor, int index);

}  // namespace Kestrune::Wrapper
