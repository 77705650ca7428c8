/*
 * Forwards the description of one processing component to a host component object made at
 * construction. Plain values and the procedure pointer pass through unchanged, while a property
 * map is first unwrapped to its host pointer. Most methods use the base interface and answer
 * kErrorMissing without it; one uses the extended interface. Maps come from NewPropertyMap or
 * DuplicatePropertyMap, are filled by the caller and then go to AddProcessProc or Slot19.
 */
#include "plugin/aax/aax_vcomponentdescriptor.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {
namespace {

// Both ends are included, so DuplicatePropertyMap asks for 298 ids. A property outside this range
// is left out of the copy.
constexpr PropertyId kFirstCopiedProperty = 10;
constexpr PropertyId kLastCopiedProperty = 307;

}  // namespace

// The extended interface is asked of the new component object, not of the host, so component_ has
// to be initialised first. The order of the members in the class decides that, not the order
// written here.
AAX_VComponentDescriptor::AAX_VComponentDescriptor(IACFUnknown* host)
    : component_(CreateHostObject<IHostComponentDescriptor>(host, kClsidComponentDescriptor, kIidComponentDescriptor)),
      extended_(QueryHostInterface<IHostComponentDescriptorExt>(component_, kIidComponentDescriptorExt)) {
  unknown_ = host;
  if (unknown_) unknown_->AddRef();
}

AAX_VComponentDescriptor::~AAX_VComponentDescriptor() {
  // Members are destroyed after this body, so without the explicit clear the maps would release
  // their host objects after the releases below.
  maps_.clear();
  ReleaseHostInterface(extended_);
  ReleaseHostInterface(component_);
  ReleaseHostInterface(unknown_);
}

IHostComponentDescriptor* AAX_VComponentDescriptor::HostInterfaceOf(AAX_IComponentDescriptor* component) {
  // The cast gives null both for a null argument and for an implementation other than this
  // wrapper, so the two cases look the same to the caller.
  auto* wrapper = dynamic_cast<AAX_VComponentDescriptor*>(component);
  return wrapper ? wrapper->HostInterface() : nullptr;
}

// The slot numbers here and on the host side differ by no fixed amount: 1 goes to 3, 5 to 8, 13 to
// 18, 14 to 15 and 15 to 4. A target can't be worked out from its neighbours.
Result AAX_VComponentDescriptor::Slot1() { return component_ ? component_->Slot3() : kErrorMissing; }
Result AAX_VComponentDescriptor::AddAudioIn(int32_t field) {
  return component_ ? component_->AddAudioIn(field) : kErrorMissing;
}
Result AAX_VComponentDescriptor::AddAudioOut(int32_t field) {
  return component_ ? component_->AddAudioOut(field) : kErrorMissing;
}
Result AAX_VComponentDescriptor::AddAudioBufferLength(int32_t field) {
  return component_ ? component_->AddAudioBufferLength(field) : kErrorMissing;
}
Result AAX_VComponentDescriptor::Slot5(int32_t a) { return component_ ? component_->Slot8(a) : kErrorMissing; }
Result AAX_VComponentDescriptor::Slot6(int32_t a) { return component_ ? component_->Slot9(a) : kErrorMissing; }
Result AAX_VComponentDescriptor::Slot7(int32_t a) { return component_ ? component_->Slot10(a) : kErrorMissing; }
Result AAX_VComponentDescriptor::AddDataInPort(int32_t field, uint32_t packetSize, int32_t value) {
  return component_ ? component_->AddDataInPort(field, packetSize, value) : kErrorMissing;
}
Result AAX_VComponentDescriptor::Slot9(int32_t a, int32_t b, int32_t c) {
  return component_ ? component_->Slot12(a, b, c) : kErrorMissing;
}
Result AAX_VComponentDescriptor::AddPrivateData(int32_t field, uint32_t size, int32_t value) {
  return component_ ? component_->AddPrivateData(field, size, value) : kErrorMissing;
}
Result AAX_VComponentDescriptor::Slot11(int32_t a, int32_t b) {
  return extended_ ? extended_->Slot19(a, b) : kErrorNotProvided;
}
Result AAX_VComponentDescriptor::Slot12(int32_t a, int32_t b) {
  return component_ ? component_->Slot14(a, b) : kErrorMissing;
}
Result AAX_VComponentDescriptor::Slot13(int32_t a, int32_t b, int32_t c) {
  return component_ ? component_->Slot18(a, b, c) : kErrorMissing;
}
Result AAX_VComponentDescriptor::Slot14(int32_t a, int32_t b, int32_t c, int32_t d) {
  return component_ ? component_->Slot15(a, b, c, d) : kErrorMissing;
}
Result AAX_VComponentDescriptor::Slot15(int32_t a, int32_t b) {
  return component_ ? component_->Slot4(a, b) : kErrorMissing;
}

AAX_IPropertyMap* AAX_VComponentDescriptor::NewPropertyMap() {
  maps_.push_back(std::make_unique<AAX_VPropertyMap>(unknown_));
  return maps_.back().get();
}

AAX_IPropertyMap* AAX_VComponentDescriptor::DuplicatePropertyMap(AAX_IPropertyMap* map) {
  // Made before the null check, so a null `map` yields a new empty map rather than null. The copy
  // is owned by this component, even when `map` came from another one.
  AAX_IPropertyMap* copy = NewPropertyMap();
  if (map == nullptr) return copy;
  for (PropertyId id = kFirstCopiedProperty; id <= kLastCopiedProperty; ++id) {
    PropertyValue value = 0;
    // Reads through the virtual interface, so the source needn't be one of these wrappers. If id
    // 12 holds 5 and id 13 is absent, 12 is added with 5 and 13 is skipped, not added as 0.
    if (map->GetProperty(id, &value)) copy->AddProperty(id, value);
  }
  return copy;
}

Result AAX_VComponentDescriptor::AddProcessProc(ProcessProc procedure, AAX_IPropertyMap* properties, int32_t a,
                                                int32_t b, int32_t c) {
  if (component_ == nullptr) return kErrorMissing;
  // Null properties unwrap to null, which is passed on; the host decides what that means.
  return component_->AddProcessProc(procedure, AAX_VPropertyMap::HostInterfaceOf(properties), a, b, c);
}

Result AAX_VComponentDescriptor::Slot19(int32_t a, int32_t b, AAX_IPropertyMap* properties, int32_t c, int32_t d,
                                        int32_t e) {
  if (component_ == nullptr) return kErrorMissing;
  return component_->Slot17(a, b, AAX_VPropertyMap::HostInterfaceOf(properties), c, d, e);
}

}  // namespace Kestrune::Aax
