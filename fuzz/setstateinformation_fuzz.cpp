// The plug-in processor's setStateInformation on arbitrary chunks: never a crash, and the settings change only
// when the chunk is whole and valid; the state a processor then writes gives another processor the same settings.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/win32/scopedlocalappdata.h"
#include "plugin/source/juceaudioprocessor.h"
#include "plugin/source/statechunk.h"

namespace {

std::string StateOf(JuceAudioProcessor& processor) {
  juce::MemoryBlock chunk;
  processor.getStateInformation(chunk);
  return std::string(static_cast<const char*>(chunk.getData()), chunk.getSize());
}

// The state without the render-notice switches: a record that differs from the applied one only there is, by
// design, not applied.
std::string WithoutRenderNotice(std::string state) {
  const std::string name = "enableRenderBypassNotification=\"";
  for (std::size_t at = state.find(name); at != std::string::npos; at = state.find(name, at + 1))
    state[at + name.size()] = '-';
  return state;
}

// One processor for the whole run, on a registry and lock file of the run's own.
struct Run {
  Platform::CScopedLocalAppData folder;
  std::unique_ptr<JuceAudioProcessor> processor = std::make_unique<JuceAudioProcessor>();
  std::unique_ptr<JuceAudioProcessor> replica = std::make_unique<JuceAudioProcessor>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Run run;
  if (size > 1 << 20) return 0;
  JuceAudioProcessor& processor = *run.processor;
  const std::string before = StateOf(processor);
  const auto root = ReadStateChunk(data, static_cast<int>(size));
  const bool valid = root && JuceAudioProcessor::ReadStateDocument(*root).has_value();
  processor.setStateInformation(data, static_cast<int>(size));
  const std::string after = StateOf(processor);
  if (!valid && after != before) std::abort();  // refused chunks change nothing
  if (valid) {
    // What the processor now writes restores the same settings in another processor.
    run.replica->setStateInformation(after.data(), static_cast<int>(after.size()));
    if (WithoutRenderNotice(StateOf(*run.replica)) != WithoutRenderNotice(after)) std::abort();
  }
  return 0;
}
