/*
 * Ties the plug-in's GUI object to the host for the span between Initialize and Uninitialize.
 * Initialize wraps the controller, queries it for the same instance's effect parameters and then
 * lets the derived class make its contents. A view container that arrives later is wrapped, filled
 * by the derived class and brought up to date from those parameters.
 */
#include "plugin/aax/aax_ceffectgui.h"

#include <utility>

#include "plugin/aax/aax_cstring.h"

namespace Kestrune::Aax {

AAX_CEffectGUI::~AAX_CEffectGUI() { ReleaseHostObjects(); }

Result AAX_CEffectGUI::InnerQueryInterface(const IID& iid, void** object) {
  if (object == nullptr || iid != kIidEffectGui) return CACFUnknown::InnerQueryInterface(iid, object);
  *object = static_cast<AAX_IACFEffectGUI*>(this);
  AddRef();
  return kSuccess;
}

Result AAX_CEffectGUI::Initialize(IACFUnknown* controller) {
  ReleaseHostObjects();
  controller_ = std::make_unique<AAX_VController>(controller);
  if (controller == nullptr) return kErrorNoController;
  void* parameters = nullptr;
  controller->QueryInterface(kIidEffectParameters, &parameters);
  effectParameters_ = static_cast<AAX_IACFEffectParameters_V2*>(parameters);
  transport_ = std::make_unique<AAX_VTransport>(controller);
  CreateViewContents();
  return kSuccess;
}

Result AAX_CEffectGUI::Uninitialize() {
  ReleaseHostObjects();
  return kSuccess;
}

void AAX_CEffectGUI::ReleaseHostObjects() {
  // The query in Initialize left a reference to give back. Clearing the pointer first makes a
  // second call, such as the destructor's after Uninitialize, skip it.
  if (effectParameters_) std::exchange(effectParameters_, nullptr)->Release();
  controller_.reset();
  transport_.reset();
}

Result AAX_CEffectGUI::SetViewContainer(IACFUnknown* container) {
  // The old wrapper outlives the derived class's removal or replacement of the view.
  std::unique_ptr<AAX_IViewContainer> previous = std::move(viewContainer_);
  if (container == nullptr) {
    // GetViewContainer already answers null here, because the move emptied the member.
    DeleteViewContainer();
  } else {
    viewContainer_ = std::make_unique<AAX_VViewContainer>(container);
    CreateViewContainer();
    UpdateAllParameters();
  }
  return kSuccess;
}

void AAX_CEffectGUI::UpdateAllParameters() {
  if (effectParameters_ == nullptr) return;
  int32_t count = 0;
  if (effectParameters_->GetNumberOfParameters(&count) != kSuccess) return;
  for (int32_t index = 0; index < count; ++index) {
    AAX_CString id;
    if (effectParameters_->GetParameterIDFromIndex(index, &id) == kSuccess) ParameterUpdated(id.Get());
  }
}

}  // namespace Kestrune::Aax
