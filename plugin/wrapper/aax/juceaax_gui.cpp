/*
 * Shows the processor's JUCE editor inside the host's view. CreateViewContents finds the processor
 * through the effect and makes the editor, CreateViewContainer attaches it to the native window
 * and tells the host its size, and both DeleteViewContainer and the destructor delete it. The
 * editor is made, attached and deleted inside PluginMessageThread::Call.
 */
#include "plugin/wrapper/aax/juceaax_gui.h"

#include <exception>

#include "core/shared/logger.h"
#include "plugin/source/juceaudioprocessor.h"
#include "plugin/wrapper/aax/juceaax_processor.h"
#include "plugin/wrapper/aax/newobject.h"

namespace Kestrune::Wrapper::Aax {

IACFUnknown* JuceAAX_GUI::Create() { return NewObject<JuceAAX_GUI>(); }

// Call rethrows what its task threw, and an exception leaving a destructor would end the process.
JuceAAX_GUI::~JuceAAX_GUI() {
  try {
    DeleteEditor();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

Result JuceAAX_GUI::GetViewSize(ViewSize* size) {
  if (size == nullptr) return kErrorMissing;
  *size = editor_ ? ViewSize{static_cast<float>(editor_->getHeight()), static_cast<float>(editor_->getWidth())}
                  : kEditorSize;
  return kSuccess;
}

void JuceAAX_GUI::CreateViewContents() {
  processor_ = nullptr;
  if (AAX_IACFEffectParameters_V2* effect = GetEffectParameters()) {
    void* found = nullptr;
    if (effect->QueryInterface(kIidJuceAaxProcessor, &found) == kSuccess && found != nullptr) {
      // The cast is valid because InnerQueryInterface stores exactly a JuceAAX_Processor pointer
      // for this identifier.
      processor_ = static_cast<JuceAAX_Processor*>(found);
      // The GUI holds the effect already; the query's use is given back.
      effect->Release();
    }
  }
  MakeEditor();
}

void JuceAAX_GUI::MakeEditor() {
  // JUCE returns the existing editor when asked again, and resetting the owner to the pointer it
  // already holds would delete it.
  if (processor_ == nullptr || editor_) return;
  PluginMessageThread::Call([this] { editor_.reset(processor_->Processor().createEditorIfNeeded()); });
}

void JuceAAX_GUI::CreateViewContainer() {
  void* native = GetViewContainerType() == kNativeViewKind ? GetViewContainerPtr() : nullptr;
  if (native == nullptr) return;
  MakeEditor();
  if (!editor_) return;
  PluginMessageThread::Call([&] { editor_->addToDesktop(0, native); });
  attached_ = true;
  ViewSize size{};
  GetViewSize(&size);
  GetViewContainer()->SetSize(&size);
}

void JuceAAX_GUI::DeleteViewContainer() { DeleteEditor(); }

void JuceAAX_GUI::DeleteEditor() {
  attached_ = false;
  if (!editor_) return;
  PluginMessageThread::Call([this] {
    editor_->removeFromDesktop();
    editor_.reset();
  });
}

}  // namespace Kestrune::Wrapper::Aax
