#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/source/vst/effecteditor.h"

namespace Kestrune::Wrapper {

// The processor's editor as the effect's editor: made and deleted on the plug-in message thread, and put
// into the host's window when the host opens it.
class VstEditor : public Kestrune::Vst::EffectEditor {
 public:
  static constexpr int16_t kWidth = 900;
  static constexpr int16_t kHeight = 600;

  explicit VstEditor(juce::AudioProcessor& processor) : processor_(processor) {}
  ~VstEditor() override;  // deletes the processor's editor, on the message thread

  // Makes the processor's editor when there is none yet; {0, 0, 600, 900} with or without a display.
  bool getRect(Platform::Vst::EditorRect** rect) override;
  // False without a display or without an editor; otherwise the editor becomes a child of `parent`.
  bool open(void* parent) override;
  // Deletes the editor.
  void close() override;
  void idle() override {}
  bool onKeyDown(const Platform::Vst::KeyRecord&) override { return false; }
  bool onKeyUp(const Platform::Vst::KeyRecord&) override { return false; }
  bool setKnobMode(int32_t) override { return false; }

 private:
  void MakeEditor();  // on the message thread

  juce::AudioProcessor& processor_;
  std::unique_ptr<juce::AudioProcessorEditor> editor_;
  Platform::Vst::EditorRect rect_{0, 0, kHeight, kWidth};
};

}  // namespace Kestrune::Wrapper
