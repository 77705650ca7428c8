/*
 * Stores and reads properties through a host map made at construction. The descriptor wrappers
 * create these maps and later call HostInterfaceOf to pass the host's own map on.
 */
#include "plugin/aax/aax_vpropertymap.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {

// Unlike the descriptors, this keeps no reference to `host`, as it makes no further objects.
AAX_VPropertyMap::AAX_VPropertyMap(IACFUnknown* host)
    : map_(CreateHostObject<IHostPropertyMap>(host, kClsidPropertyMap, kIidPropertyMap)),
      extended_(QueryHostInterface<IHostPropertyMapExt>(map_, kIidPropertyMapExt)) {}

AAX_VPropertyMap::~AAX_VPropertyMap() {
  ReleaseHostInterface(extended_);
  ReleaseHostInterface(map_);
}

// False covers both a missing host map and a host that reports no such property.
bool AAX_VPropertyMap::GetProperty(PropertyId id, PropertyValue* value) { return map_ && map_->GetProperty(id, value); }
Result AAX_VPropertyMap::AddProperty(PropertyId id, PropertyValue value) {
  return map_ ? map_->AddProperty(id, value) : kErrorMissing;
}
Result AAX_VPropertyMap::Slot3(PropertyId id) { return map_ ? map_->Slot5(id) : kErrorMissing; }
Result AAX_VPropertyMap::Slot4(int32_t a, int32_t b, int32_t c) {
  return extended_ ? extended_->Slot6(a, b, c) : kErrorNotProvided;
}
// Returns bool, so a missing extended interface shows as false, not as an error code as in Slot4.
bool AAX_VPropertyMap::Slot5(int32_t a, int32_t b, int32_t c) { return extended_ && extended_->Slot7(a, b, c); }

IHostPropertyMap* AAX_VPropertyMap::HostInterfaceOf(AAX_IPropertyMap* map) {
  auto* wrapper = dynamic_cast<AAX_VPropertyMap*>(map);
  return wrapper ? wrapper->HostInterface() : nullptr;
}

}  // namespace Kestrune::Aax
