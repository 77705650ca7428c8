/*
 * Passes the editor's view requests to the host's view container, which is asked for once at
 * construction and held until destruction. Each forwarding method tests the pointer first, so a
 * null host or one without this interface still leaves an object that can be called.
 */
#include "plugin/aax/aax_vviewcontainer.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {

AAX_VViewContainer::AAX_VViewContainer(IACFUnknown* host)
    : container_(QueryHostInterface<IHostViewContainer>(host, kIidViewContainer)) {}

// The helper accepts a null pointer, so no test is needed here.
AAX_VViewContainer::~AAX_VViewContainer() { ReleaseHostInterface(container_); }

int32_t AAX_VViewContainer::GetKind() { return container_ ? container_->GetKind() : 0; }
void* AAX_VViewContainer::GetNativeView() { return container_ ? container_->GetNativeView() : nullptr; }
Result AAX_VViewContainer::GetModifiers(uint32_t* modifiers) {
  return container_ ? container_->GetModifiers(modifiers) : kErrorNotProvided;
}
// Unlike the other Result methods here, this answers success without a container, so success alone
// does not prove that the window was resized.
Result AAX_VViewContainer::SetSize(const ViewSize* size) { return container_ ? container_->SetSize(size) : kSuccess; }
Result AAX_VViewContainer::MouseDown(const char* parameterId, uint32_t modifiers) {
  return container_ ? container_->MouseDown(parameterId, modifiers) : kErrorNotProvided;
}
Result AAX_VViewContainer::MouseDrag(const char* parameterId, uint32_t modifiers) {
  return container_ ? container_->MouseDrag(parameterId, modifiers) : kErrorNotProvided;
}
Result AAX_VViewContainer::MouseUp(const char* parameterId, uint32_t modifiers) {
  return container_ ? container_->MouseUp(parameterId, modifiers) : kErrorNotProvided;
}

}  // namespace Kestrune::Aax
