/*
 * Passes the host's editor calls to the plug-in message thread, where a size query or an open
 * makes the editor on demand and a close deletes it.
 */
#include "plugin/wrapper/vst/vsteditor.h"

#include "plugin/wrapper/common/pluginmessagethread.h"

namespace Kestrune::Wrapper {

namespace {

bool HasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

}  // namespace

VstEditor::~VstEditor() {
  if (editor_) PluginMessageThread::Call([this] { editor_.reset(); });
}

void VstEditor::MakeEditor() {
  // JUCE answers the same editor while one is alive; resetting to that pointer would delete it,
  // hence the check.
  if (!editor_) editor_.reset(processor_.createEditorIfNeeded());
}

bool VstEditor::getRect(Platform::Vst::EditorRect** rect) {
  PluginMessageThread::Call([this] { MakeEditor(); });
  *rect = &rect_;
  return true;
}

bool VstEditor::open(void* parent) {
  bool opened = false;
  PluginMessageThread::Call([&] {
    if (!HasDisplay()) return;
    MakeEditor();
    if (!editor_) return;
    editor_->setOpaque(true);
    editor_->setSize(kWidth, kHeight);
    editor_->addToDesktop(0, parent);
    editor_->setVisible(true);
    opened = true;
  });
  return opened;
}

void VstEditor::close() {
  PluginMessageThread::Call([this] { editor_.reset(); });
}

}  // namespace Kestrune::Wrapper
