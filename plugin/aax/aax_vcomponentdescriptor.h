/*
 * Declares the interface through which a processing component is described, and the wrapper that
 * carries it out on a host object. A caller adds context fields, takes a property map from the
 * component, fills it and passes it along with the procedure. The wrapper keeps the host object,
 * its optional extended interface and the maps it made, so pointers to those maps are good only
 * while the component lives. The static HostInterfaceOf lets the effect wrapper get from the
 * abstract interface back to the host object.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/aax/hostinterfaces.h"
#include "plugin/aax/aax_vpropertymap.h"

namespace Kestrune::Aax {

// A processing component: its context fields, procedure and properties.
class AAX_IComponentDescriptor {
 public:
  virtual ~AAX_IComponentDescriptor() = default;                                                   // 0
  // The trailing numbers give the position in the virtual table, with the destructor as 0. Common
  // compilers lay the table out in declaration order, so moving or inserting a method shifts the
  // ones after it for callers already compiled against this class.
  virtual Result Slot1() = 0;                                                                      // 1
  virtual Result AddAudioIn(int32_t field) = 0;                                                    // 2
  virtual Result AddAudioOut(int32_t field) = 0;                                                   // 3
  virtual Result AddAudioBufferLength(int32_t field) = 0;                                          // 4
  virtual Result Slot5(int32_t) = 0;                                                               // 5
  virtual Result Slot6(int32_t) = 0;                                                               // 6
  virtual Result Slot7(int32_t) = 0;                                                               // 7
  // `packetSize` is unsigned and is forwarded as given, with no range check in the wrapper.
  virtual Result AddDataInPort(int32_t field, uint32_t packetSize, int32_t value) = 0;            // 8
  virtual Result Slot9(int32_t, int32_t, int32_t) = 0;                                             // 9
  virtual Result AddPrivateData(int32_t field, uint32_t size, int32_t value) = 0;                 // 10
  virtual Result Slot11(int32_t, int32_t) = 0;                                                     // 11
  virtual Result Slot12(int32_t, int32_t) = 0;                                                     // 12
  virtual Result Slot13(int32_t, int32_t, int32_t) = 0;                                            // 13
  virtual Result Slot14(int32_t, int32_t, int32_t, int32_t) = 0;                                   // 14
  virtual Result Slot15(int32_t, int32_t) = 0;                                                     // 15
  // The returned map stays owned by the component; the caller must not delete it.
  virtual AAX_IPropertyMap* NewPropertyMap() = 0;                                                  // 16
  virtual AAX_IPropertyMap* DuplicatePropertyMap(AAX_IPropertyMap* map) = 0;                       // 17
  // The three unnamed integers go to the host in the same order, after the unwrapped property map.
  virtual Result AddProcessProc(ProcessProc procedure, AAX_IPropertyMap* properties, int32_t, int32_t,
                                int32_t) = 0;                                                      // 18
  // The properties sit in the middle of the arguments here, between the second and third integers,
  // and the host call keeps that order.
  virtual Result Slot19(int32_t, int32_t, AAX_IPropertyMap* properties, int32_t, int32_t, int32_t) = 0;  // 19
};

// A host component descriptor made through the host's component factory; it owns the property maps it makes.
class AAX_VComponentDescriptor final : public AAX_IComponentDescriptor {
 public:
  // Throws CResultError (0x80000005) for a host whose factory query answers success without a factory.
  explicit AAX_VComponentDescriptor(IACFUnknown* host);
  ~AAX_VComponentDescriptor() override;
  // The destructor releases the raw host pointers, so a member-by-member copy would release them a
  // second time.
  AAX_VComponentDescriptor(const AAX_VComponentDescriptor&) = delete;
  AAX_VComponentDescriptor& operator=(const AAX_VComponentDescriptor&) = delete;

  Result Slot1() override;
  Result AddAudioIn(int32_t field) override;
  Result AddAudioOut(int32_t field) override;
  Result AddAudioBufferLength(int32_t field) override;
  Result Slot5(int32_t a) override;
  Result Slot6(int32_t a) override;
  Result Slot7(int32_t a) override;
  Result AddDataInPort(int32_t field, uint32_t packetSize, int32_t value) override;
  Result Slot9(int32_t a, int32_t b, int32_t c) override;
  Result AddPrivateData(int32_t field, uint32_t size, int32_t value) override;
  // Slot 11 is the one method here that goes to the extended interface; without that interface it
  // answers -20009 instead of -20004.
  Result Slot11(int32_t a, int32_t b) override;
  Result Slot12(int32_t a, int32_t b) override;
  Result Slot13(int32_t a, int32_t b, int32_t c) override;
  Result Slot14(int32_t a, int32_t b, int32_t c, int32_t d) override;
  Result Slot15(int32_t a, int32_t b) override;
  AAX_IPropertyMap* NewPropertyMap() override;
  // A new map of this component holding every property from 10 to 307 that `map` has.
  AAX_IPropertyMap* DuplicatePropertyMap(AAX_IPropertyMap* map) override;
  Result AddProcessProc(ProcessProc procedure, AAX_IPropertyMap* properties, int32_t a, int32_t b, int32_t c) override;
  Result Slot19(int32_t a, int32_t b, AAX_IPropertyMap* properties, int32_t c, int32_t d, int32_t e) override;

  // Returns the stored pointer without adding a reference, so it must not be released by the
  // caller. It is null when the host made no component.
  IHostComponentDescriptor* HostInterface() const { return component_; }
  static IHostComponentDescriptor* HostInterfaceOf(AAX_IComponentDescriptor* component);

 private:
  // Kept with its own reference because NewPropertyMap needs the host again each time it makes a
  // map.
  IACFUnknown* unknown_ = nullptr;
  // Must stay declared before extended_: members are initialised in declaration order, and
  // extended_ is queried from this pointer.
  IHostComponentDescriptor* component_ = nullptr;
  IHostComponentDescriptorExt* extended_ = nullptr;
  // Held by unique_ptr so that the maps keep their addresses when the vector grows.
  std::vector<std::unique_ptr<AAX_VPropertyMap>> maps_;
};

}  // namespace Kestrune::Aax
