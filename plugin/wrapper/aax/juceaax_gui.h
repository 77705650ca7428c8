#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/aax/aax_ceffectgui.h"
#include "plugin/wrapper/common/pluginmessagethread.h"

namespace Kestrune::Wrapper::Aax {

using namespace Kestrune::Aax;

class JuceAAX_Processor;

// The plug-in's GUI object: the processor's editor (made and deleted on the message thread), placed into the
// host's view only for a view of kind 3 with a native window.
class JuceAAX_GUI : public AAX_CEffectGUI {
 public:
  static constexpr int32_t kNativeViewKind = 3;
  // The editor's size when the processor has none to tell.
  static constexpr ViewSize kEditorSize{600.0f, 900.0f};

  // The creator registered with id 1: a new object (count 0), or null when it cannot be made.
  static IACFUnknown* Create();

  JuceAAX_GUI() = default;
  ~JuceAAX_GUI() override;

  // The editor's size (vertical, horizontal).
  Result GetViewSize(ViewSize* size) override;
  // Finds the effect's processor and makes its editor.
  void CreateViewContents() override;
  // Makes the editor if needed and places it into the host's view.
  void CreateViewContainer() override;
  // Removes the editor from the host's view and deletes it.
  void DeleteViewContainer() override;

  // The effect's processor (null when the host's controller did not give the effect) and its editor (null
  // while the processor has none).
  JuceAAX_Processor* Processor() const { return processor_; }
  juce::AudioProcessorEditor* Editor() const { return editor_.get(); }
  bool IsAttached() const { return attached_; }

 private:
  void MakeEditor();
  void DeleteEditor();

  PluginMessageThread::Use messageThread_;
  JuceAAX_Processor* processor_ = nullptr;
  std::unique_ptr<juce::AudioProcessorEditor> editor_;
  bool attached_ = false;
};

}  // namespace Kestrune::Wrapper::Aax
