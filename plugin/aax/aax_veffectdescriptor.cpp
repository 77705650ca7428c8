/*
 * Builds up a host effect object from the plug-in's description. Components and property maps are
 * made here, filled by the caller, and then attached through AddComponent, SetProperties or
 * Slot10, which swap each wrapper for its host pointer. Making a component doesn't attach it:
 * without the later AddComponent call the effect's host object is not told of it.
 */
#include "plugin/aax/aax_veffectdescriptor.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {

// Creates the effect object through the factory, then asks that object for its extended interface.
// A host may supply the first and not the second, in which case only Slot11 is affected.
AAX_VEffectDescriptor::AAX_VEffectDescriptor(IACFUnknown* host)
    : descriptor_(CreateHostObject<IHostEffectDescriptor>(host, kClsidEffectDescriptor, kIidEffectDescriptor)),
      extended_(QueryHostInterface<IHostEffectDescriptorExt>(descriptor_, kIidEffectDescriptorExt)) {
  unknown_ = host;
  if (unknown_) unknown_->AddRef();
}

AAX_VEffectDescriptor::~AAX_VEffectDescriptor() {
  // The wrappers go first, while this object still holds its host references; left to the implicit
  // member destruction they would go last.
  components_.clear();
  maps_.clear();
  ReleaseHostInterface(extended_);
  ReleaseHostInterface(descriptor_);
  ReleaseHostInterface(unknown_);
}

IHostEffectDescriptor* AAX_VEffectDescriptor::HostInterfaceOf(AAX_IEffectDescriptor* descriptor) {
  auto* wrapper = dynamic_cast<AAX_VEffectDescriptor*>(descriptor);
  return wrapper ? wrapper->HostInterface() : nullptr;
}

AAX_IComponentDescriptor* AAX_VEffectDescriptor::NewComponentDescriptor() {
  components_.push_back(std::make_unique<AAX_VComponentDescriptor>(unknown_));
  return components_.back().get();
}

Result AAX_VEffectDescriptor::AddComponent(AAX_IComponentDescriptor* component) {
  // Attaching leaves ownership with the effect that made the component. A null component, or one
  // of another class, reaches the host as null.
  return descriptor_ ? descriptor_->AddComponent(AAX_VComponentDescriptor::HostInterfaceOf(component)) : kErrorMissing;
}
Result AAX_VEffectDescriptor::AddName(const char* name) { return descriptor_ ? descriptor_->AddName(name) : kErrorMissing; }
// Slots 4 and 5 go to host slots 5 and 6, yet 9 and 10 further down keep their numbers.
Result AAX_VEffectDescriptor::Slot4(int32_t a) { return descriptor_ ? descriptor_->Slot5(a) : kErrorMissing; }
Result AAX_VEffectDescriptor::Slot5(int32_t a, int32_t b) { return descriptor_ ? descriptor_->Slot6(a, b) : kErrorMissing; }
Result AAX_VEffectDescriptor::AddCreator(CreatorProc creator, uint32_t id) {
  // The function pointer and its id are passed on as a pair; the wrapper neither calls nor stores
  // the creator.
  return descriptor_ ? descriptor_->AddCreator(creator, id) : kErrorMissing;
}

AAX_IPropertyMap* AAX_VEffectDescriptor::NewPropertyMap() {
  maps_.push_back(std::make_unique<AAX_VPropertyMap>(unknown_));
  return maps_.back().get();
}

Result AAX_VEffectDescriptor::SetProperties(AAX_IPropertyMap* properties) {
  return descriptor_ ? descriptor_->SetProperties(AAX_VPropertyMap::HostInterfaceOf(properties)) : kErrorMissing;
}
Result AAX_VEffectDescriptor::Slot9(int32_t a, int32_t b) { return descriptor_ ? descriptor_->Slot9(a, b) : kErrorMissing; }
Result AAX_VEffectDescriptor::Slot10(int32_t a, int32_t b, AAX_IPropertyMap* properties) {
  return descriptor_ ? descriptor_->Slot10(a, b, AAX_VPropertyMap::HostInterfaceOf(properties)) : kErrorMissing;
}
Result AAX_VEffectDescriptor::Slot11(int32_t a, int32_t b, int32_t c, int32_t d) {
  // Tests extended_ alone, so -20009 is the answer here whether or not the base interface exists.
  return extended_ ? extended_->Slot11(a, b, c, d) : kErrorNotProvided;
}

}  // namespace Kestrune::Aax
