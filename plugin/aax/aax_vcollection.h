#pragma once

#include <memory>
#include <vector>

#include "platform/aax/hostinterfaces.h"
#include "plugin/aax/aax_veffectdescriptor.h"
#include "plugin/aax/aax_vpropertymap.h"

namespace Kestrune::Aax {

// What the plug-in describes at registration: its effects, maker, product names and version.
class AAX_ICollection {
 public:
  virtual ~AAX_ICollection() = default;                                               // 0
  virtual AAX_IEffectDescriptor* NewDescriptor() = 0;                                 // 1
  virtual Result AddEffect(const char* id, AAX_IEffectDescriptor* descriptor) = 0;   // 2
  virtual Result SetManufacturerName(const char* name) = 0;                          // 3
  virtual Result AddProductName(const char* name) = 0;                               // 4
  virtual Result SetProductVersion(uint32_t version) = 0;                            // 5
  virtual AAX_IPropertyMap* NewPropertyMap() = 0;                                    // 6
  virtual Result SetProperties(AAX_IPropertyMap* properties) = 0;                    // 7
};

// A host collection made through the host's component factory; it owns the descriptors and property maps it
// makes, and lives for one registration.
class AAX_VCollection final : public AAX_ICollection {
 public:
  // Throws CResultError (0x80000005) for a host whose factory query answers success without a factory.
  explicit AAX_VCollection(IACFUnknown* host);
  ~AAX_VCollection() override;
  AAX_VCollection(const AAX_VCollection&) = delete;
  AAX_VCollection& operator=(const AAX_VCollection&) = delete;

  AAX_IEffectDescriptor* NewDescriptor() override;
  // -20004 also for a null descriptor, without calling the host.
  Result AddEffect(const char* id, AAX_IEffectDescriptor* descriptor) override;
  Result SetManufacturerName(const char* name) override;
  Result AddProductName(const char* name) override;
  Result SetProductVersion(uint32_t version) override;
  AAX_IPropertyMap* NewPropertyMap() override;
  Result SetProperties(AAX_IPropertyMap* properties) override;

  // The host's collection object, null when the host made none.
  IHostCollection* HostCollection() const { return collection_; }

 private:
  IACFUnknown* unknown_ = nullptr;
  IHostCollection* collection_ = nullptr;
  std::vector<std::unique_ptr<AAX_VEffectDescriptor>> descriptors_;
  std::vector<std::unique_ptr<AAX_VPropertyMap>> maps_;
};

}  // namespace Kestrune::Aax
