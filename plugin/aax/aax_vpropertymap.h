#pragma once

#include "platform/aax/hostinterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// Properties of a description.
class AAX_IPropertyMap {
 public:
  virtual ~AAX_IPropertyMap() = default;                                   // 0
  virtual bool GetProperty(PropertyId id, PropertyValue* value) = 0;       // 1
  virtual Result AddProperty(PropertyId id, PropertyValue value) = 0;      // 2
  virtual Result Slot3(PropertyId id) = 0;                                 // 3
  virtual Result Slot4(int32_t, int32_t, int32_t) = 0;                     // 4
  virtual bool Slot5(int32_t, int32_t, int32_t) = 0;                       // 5
};

// A host property map made through the host's component factory. Without it the operations answer -20004
// (false for the two bool slots); without its extended interface slot 4 answers -20009.
class AAX_VPropertyMap final : public AAX_IPropertyMap {
 public:
  // Throws CResultError (0x80000005) for a host whose factory query answers success without a factory.
  explicit AAX_VPropertyMap(IACFUnknown* host);
  ~AAX_VPropertyMap() override;
  AAX_VPropertyMap(const AAX_VPropertyMap&) = delete;
  AAX_VPropertyMap& operator=(const AAX_VPropertyMap&) = delete;

  bool GetProperty(PropertyId id, PropertyValue* value) override;
  Result AddProperty(PropertyId id, PropertyValue value) override;
  Result Slot3(PropertyId id) override;
  Result Slot4(int32_t a, int32_t b, int32_t c) override;
  bool Slot5(int32_t a, int32_t b, int32_t c) override;

  IHostPropertyMap* HostInterface() const { return map_; }
  // The host interface of a map made by these wrappers; null for null.
  static IHostPropertyMap* HostInterfaceOf(AAX_IPropertyMap* map);

 private:
  IHostPropertyMap* map_ = nullptr;
  IHostPropertyMapExt* extended_ = nullptr;
};

}  // namespace Kestrune::Aax
