/*
 * Turns calls on the plug-in's collection interface into calls on a host collection object.
 * Descriptors and property maps made here stay owned here; a caller fills them, then hands them
 * back through AddEffect or SetProperties, which unwrap them to host pointers before forwarding.
 */
#include "plugin/aax/aax_vcollection.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {

AAX_VCollection::AAX_VCollection(IACFUnknown* host)
    : collection_(CreateHostObject<IHostCollection>(host, kClsidCollection, kIidCollection)) {
  unknown_ = host;
  // Comes after the creation that may throw: a constructor that throws runs no destructor, so an
  // earlier AddRef would stay unbalanced.
  if (unknown_) unknown_->AddRef();
}

AAX_VCollection::~AAX_VCollection() {
  descriptors_.clear();
  maps_.clear();
  ReleaseHostInterface(collection_);
  ReleaseHostInterface(unknown_);
}

AAX_IEffectDescriptor* AAX_VCollection::NewDescriptor() {
  // Growth of the vector moves the unique_ptrs, not the wrappers, so pointers handed out earlier
  // stay valid until the collection is destroyed.
  descriptors_.push_back(std::make_unique<AAX_VEffectDescriptor>(unknown_));
  return descriptors_.back().get();
}

Result AAX_VCollection::AddEffect(const char* id, AAX_IEffectDescriptor* descriptor) {
  if (collection_ == nullptr || descriptor == nullptr) return kErrorMissing;
  return collection_->AddEffect(id, AAX_VEffectDescriptor::HostInterfaceOf(descriptor));
}
Result AAX_VCollection::SetManufacturerName(const char* name) {
  return collection_ ? collection_->SetManufacturerName(name) : kErrorMissing;
}
Result AAX_VCollection::AddProductName(const char* name) {
  return collection_ ? collection_->AddProductName(name) : kErrorMissing;
}
Result AAX_VCollection::SetProductVersion(uint32_t version) {
  return collection_ ? collection_->SetProductVersion(version) : kErrorMissing;
}

AAX_IPropertyMap* AAX_VCollection::NewPropertyMap() {
  maps_.push_back(std::make_unique<AAX_VPropertyMap>(unknown_));
  return maps_.back().get();
}

Result AAX_VCollection::SetProperties(AAX_IPropertyMap* properties) {
  return collection_ ? collection_->SetProperties(AAX_VPropertyMap::HostInterfaceOf(properties)) : kErrorMissing;
}

}  // namespace Kestrune::Aax
