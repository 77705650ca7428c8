#pragma once

#include <memory>

#include "platform/aax/plugininterfaces.h"
#include "plugin/aax/aax_vcontroller.h"
#include "plugin/aax/aax_vtransport.h"
#include "plugin/aax/aax_vviewcontainer.h"
#include "plugin/aax/cacfunknown.h"

namespace Kestrune::Aax {

// The GUI interface on a framework object: the unknown's operations go to the outer unknown.
class AAX_IEffectGUI : public AAX_IACFEffectGUI, public CACFUnknown {
 public:
  Result QueryInterface(const IID& iid, void** object) override { return GetOuterUnknown()->QueryInterface(iid, object); }
  uint32_t AddRef() override { return GetOuterUnknown()->AddRef(); }
  uint32_t Release() override { return GetOuterUnknown()->Release(); }
  // Slots 13 to 16 of the GUI base, declared here so that they follow the host's slots directly: the
  // destructor, which overrides the object base's, takes the two slots after them.
  virtual void CreateViewContents() = 0;
  virtual void CreateViewContainer() = 0;
  virtual void DeleteViewContainer() = 0;
  virtual void UpdateAllParameters() = 0;
  ~AAX_IEffectGUI() override = default;
};

// The base of the plug-in's GUI object: binds to the host's controller, obtains the same instance's effect
// parameters and wraps the host's view container; the derived class builds and removes the view.
class AAX_CEffectGUI : public AAX_IEffectGUI {
 public:
  AAX_CEffectGUI() = default;

  // Slots 3 to 12 of the host's GUI interface.
  Result Initialize(IACFUnknown* controller) override;
  Result Uninitialize() override;
  Result NotificationReceived(uint32_t type, const void* data, uint32_t size) override { return kSuccess; }
  // Null removes the view; a container makes the view in it and reports every parameter.
  Result SetViewContainer(IACFUnknown* container) override;
  Result GetViewSize(ViewSize* size) override { return kSuccess; }
  Result Slot8(int32_t) override { return kSuccess; }
  Result Slot9() override { return kSuccess; }
  Result ParameterUpdated(const char* id) override { return kSuccess; }
  Result Slot11(int32_t, int32_t) override { return kErrorMissing; }
  Result Slot12(int32_t, int32_t, int32_t) override { return kSuccess; }
  // Slots 13 to 15 (making the view's contents, placing it in the host's view, removing it) are the derived
  // class's. Slot 16: ParameterUpdated for each parameter of the effect, in index order.
  void UpdateAllParameters() override;

  ~AAX_CEffectGUI() override;
  Result InnerQueryInterface(const IID& iid, void** object) override;

  // The effect's parameters (null when the controller did not give them) and the view.
  AAX_IACFEffectParameters_V2* GetEffectParameters() const { return effectParameters_; }
  AAX_IViewContainer* GetViewContainer() const { return viewContainer_.get(); }
  AAX_IController* GetController() const { return controller_.get(); }
  AAX_ITransport* GetTransport() const { return transport_.get(); }
  // The view's kind (0 without a view) and native parent (null without a view).
  int32_t GetViewContainerType() const { return viewContainer_ ? viewContainer_->GetKind() : 0; }
  void* GetViewContainerPtr() const { return viewContainer_ ? viewContainer_->GetNativeView() : nullptr; }

 private:
  void ReleaseHostObjects();

  std::unique_ptr<AAX_IController> controller_;
  AAX_IACFEffectParameters_V2* effectParameters_ = nullptr;
  // A replaced or cleared view wrapper is deleted, releasing the host's view.
  std::unique_ptr<AAX_IViewContainer> viewContainer_;
  std::unique_ptr<AAX_ITransport> transport_;
};

}  // namespace Kestrune::Aax
