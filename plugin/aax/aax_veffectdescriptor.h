/*
 * Declares the interface for describing an effect and the wrapper that forwards it to the host. It
 * sits between the collection, which makes effects and adds them by their host pointer, and the
 * component descriptors, which are made here and added the same way. Objects returned by the New
 * methods belong to the effect and end with it, so they are to be used and attached before it is
 * destroyed.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/aax/hostinterfaces.h"
#include "plugin/aax/aax_vcomponentdescriptor.h"
#include "plugin/aax/aax_vpropertymap.h"

namespace Kestrune::Aax {

// An effect: its names, creators, components and properties.
class AAX_IEffectDescriptor {
 public:
  virtual ~AAX_IEffectDescriptor() = default;                                         // 0
  // Positions in the virtual table follow this order, with the destructor as 0, so additions
  // belong at the end and existing entries must keep their places.
  virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;                     // 1
  // Expects a component made by these wrappers, since another implementation has no host object
  // that can be taken from it.
  virtual Result AddComponent(AAX_IComponentDescriptor* component) = 0;              // 2
  virtual Result AddName(const char* name) = 0;                                      // 3
  virtual Result Slot4(int32_t) = 0;                                                 // 4
  virtual Result Slot5(int32_t, int32_t) = 0;                                        // 5
  virtual Result AddCreator(CreatorProc creator, uint32_t id) = 0;                   // 6
  virtual AAX_IPropertyMap* NewPropertyMap() = 0;                                    // 7
  virtual Result SetProperties(AAX_IPropertyMap* properties) = 0;                    // 8
  virtual Result Slot9(int32_t, int32_t) = 0;                                        // 9
  virtual Result Slot10(int32_t, int32_t, AAX_IPropertyMap* properties) = 0;         // 10
  virtual Result Slot11(int32_t, int32_t, int32_t, int32_t) = 0;                     // 11
};

// A host effect descriptor made through the host's component factory; it owns the components and property
// maps it makes.
class AAX_VEffectDescriptor final : public AAX_IEffectDescriptor {
 public:
  // Throws CResultError (0x80000005) for a host whose factory query answers success without a factory.
  explicit AAX_VEffectDescriptor(IACFUnknown* host);
  ~AAX_VEffectDescriptor() override;
  // Not copyable: the host pointers are released in the destructor and the owned wrappers sit in
  // unique_ptrs, which can't be copied.
  AAX_VEffectDescriptor(const AAX_VEffectDescriptor&) = delete;
  AAX_VEffectDescriptor& operator=(const AAX_VEffectDescriptor&) = delete;

  AAX_IComponentDescriptor* NewComponentDescriptor() override;
  Result AddComponent(AAX_IComponentDescriptor* component) override;
  Result AddName(const char* name) override;
  Result Slot4(int32_t a) override;
  Result Slot5(int32_t a, int32_t b) override;
  Result AddCreator(CreatorProc creator, uint32_t id) override;
  AAX_IPropertyMap* NewPropertyMap() override;
  Result SetProperties(AAX_IPropertyMap* properties) override;
  Result Slot9(int32_t a, int32_t b) override;
  Result Slot10(int32_t a, int32_t b, AAX_IPropertyMap* properties) override;
  Result Slot11(int32_t a, int32_t b, int32_t c, int32_t d) override;

  // A borrowed pointer with no added reference; it is null when the host made no effect object.
  IHostEffectDescriptor* HostInterface() const { return descriptor_; }
  static IHostEffectDescriptor* HostInterfaceOf(AAX_IEffectDescriptor* descriptor);

 private:
  // Passed to each component and property map made here, which is why a reference is held for the
  // effect's lifetime.
  IACFUnknown* unknown_ = nullptr;
  // Declared ahead of extended_ because extended_ is initialised from it.
  IHostEffectDescriptor* descriptor_ = nullptr;
  IHostEffectDescriptorExt* extended_ = nullptr;
  std::vector<std::unique_ptr<AAX_VComponentDescriptor>> components_;
  std::vector<std::unique_ptr<AAX_VPropertyMap>> maps_;
};

}  // namespace Kestrune::Aax
