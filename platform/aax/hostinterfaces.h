/*
 * Declares the shape of the host's objects so that the plug-in can call them through their virtual
 * tables; nothing is implemented here. A call is found by its position alone, so order, argument
 * widths and return types are the contract, and the compiler cannot check them against the host.
 * The factory's CreateInstance yields host objects by class and interface identifier. Setup data
 * flows upward: a component descriptor goes into an effect descriptor through AddComponent, and
 * that into the collection through AddEffect. The controller, transport, automation and view
 * container carry queries and requests to the host.
 */
#pragma once

#include <cstdint>

#include "platform/aax/acfinterface.h"
#include "platform/aax/processing.h"

// The host's interfaces that the plug-in calls, slots in order after IACFUnknown's three. A slot that the
// plug-in never calls is declared by its arity only (SlotN with 32-bit arguments). Texts are zero-terminated
// bytes. An ...Ext interface repeats its base's slots and adds its own after them.
namespace Platform::Aax {

using PropertyId = uint32_t;
using PropertyValue = int32_t;

// A view's size: vertical, then horizontal.
struct ViewSize {
  // The fields are told apart by position: a view 600 wide and 400 high is {400, 600}.
  float vertical;
  float horizontal;
};

struct IHostComponentFactory : IACFUnknown {
  // 3: a new host object of class `clsid` (`outer` is always null), its interface `iid` written to `object`.
  virtual Result CreateInstance(const CLSID& clsid, IACFUnknown* outer, const IID& iid, void** object) = 0;

 protected:
  ~IHostComponentFactory() = default;
};

// Slots count from QueryInterface as 0, so GetProperty, the fourth entry, lies 24 bytes into the
// table with 8-byte pointers and 12 with 4-byte ones.
struct IHostPropertyMap : IACFUnknown {
  // Answers with a bool, whose false is the same number as kSuccess, so it must not be tested like
  // a Result.
  virtual bool GetProperty(PropertyId id, PropertyValue* value) = 0;      // 3
  virtual Result AddProperty(PropertyId id, PropertyValue value) = 0;     // 4
  virtual Result Slot5(PropertyId id) = 0;                                // 5

 protected:
  // Protected, so `delete` through this type does not compile from outside, and not virtual,
  // because a virtual destructor would take slot 6 and push IHostPropertyMapExt's Slot6 and Slot7
  // down. The other interfaces keep to the same form.
  ~IHostPropertyMap() = default;
};

// Adding the two slots in a derived struct keeps 0 to 5 in place, so a pointer to it also serves
// where the base is wanted. The reverse needs QueryInterface: a cast from the base could call past
// the end of a shorter table.
struct IHostPropertyMapExt : IHostPropertyMap {
  virtual Result Slot6(int32_t, int32_t, int32_t) = 0;  // 6
  virtual bool Slot7(int32_t, int32_t, int32_t) = 0;    // 7

 protected:
  ~IHostPropertyMapExt() = default;
};

struct IHostComponentDescriptor : IACFUnknown {
  virtual Result Slot3() = 0;                                                   // 3
  virtual Result Slot4(int32_t, int32_t) = 0;                                   // 4
  virtual Result AddAudioIn(int32_t field) = 0;                                 // 5
  virtual Result AddAudioOut(int32_t field) = 0;                                // 6
  virtual Result AddAudioBufferLength(int32_t field) = 0;                       // 7
  virtual Result Slot8(int32_t) = 0;                                            // 8
  virtual Result Slot9(int32_t) = 0;                                            // 9
  virtual Result Slot10(int32_t) = 0;                                           // 10
  virtual Result AddDataInPort(int32_t field, uint32_t packetSize, int32_t value) = 0;  // 11
  virtual Result Slot12(int32_t, int32_t, int32_t) = 0;                         // 12
  virtual Result AddPrivateData(int32_t field, uint32_t size, int32_t value) = 0;       // 13
  virtual Result Slot14(int32_t, int32_t) = 0;                                  // 14
  virtual Result Slot15(int32_t, int32_t, int32_t, int32_t) = 0;                // 15
  // Although unnamed, the last three arguments belong to the call; without them in the declaration
  // the host would read whatever lay in those registers or stack places.
  virtual Result AddProcessProc(ProcessProc procedure, IHostPropertyMap* properties, int32_t, int32_t,
                                int32_t) = 0;                                   // 16
  // `properties` is typed as a pointer because an int32_t in its place could pass only half of it
  // in a 64-bit module.
  virtual Result Slot17(int32_t, int32_t, IHostPropertyMap* properties, int32_t, int32_t, int32_t) = 0;  // 17
  virtual Result Slot18(int32_t, int32_t, int32_t) = 0;                         // 18

 protected:
  ~IHostComponentDescriptor() = default;
};

struct IHostComponentDescriptorExt : IHostComponentDescriptor {
  virtual Result Slot19(int32_t, int32_t) = 0;  // 19

 protected:
  ~IHostComponentDescriptorExt() = default;
};

struct IHostEffectDescriptor : IACFUnknown {
  virtual Result AddComponent(IHostComponentDescriptor* component) = 0;           // 3
  virtual Result AddName(const char* name) = 0;                                   // 4
  virtual Result Slot5(int32_t) = 0;                                              // 5
  virtual Result Slot6(int32_t, int32_t) = 0;                                     // 6
  virtual Result AddCreator(CreatorProc creator, uint32_t id) = 0;                // 7
  virtual Result SetProperties(IHostPropertyMap* properties) = 0;                 // 8
  virtual Result Slot9(int32_t, int32_t) = 0;                                     // 9
  virtual Result Slot10(int32_t, int32_t, IHostPropertyMap* properties) = 0;      // 10

 protected:
  ~IHostEffectDescriptor() = default;
};

struct IHostEffectDescriptorExt : IHostEffectDescriptor {
  virtual Result Slot11(int32_t, int32_t, int32_t, int32_t) = 0;  // 11

 protected:
  ~IHostEffectDescriptorExt() = default;
};

struct IHostCollection : IACFUnknown {
  // Slots 3 to 6 are declared without arguments and serve to bring AddEffect to slot 7.
  virtual Result Slot3() = 0;                                                          // 3
  virtual Result Slot4() = 0;                                                          // 4
  virtual Result Slot5() = 0;                                                          // 5
  virtual Result Slot6() = 0;                                                          // 6
  virtual Result AddEffect(const char* id, IHostEffectDescriptor* descriptor) = 0;     // 7
  virtual Result SetManufacturerName(const char* name) = 0;                            // 8
  virtual Result AddProductName(const char* name) = 0;                                 // 9
  virtual Result SetProductVersion(uint32_t version) = 0;                              // 10
  virtual Result SetProperties(IHostPropertyMap* properties) = 0;                      // 11

 protected:
  ~IHostCollection() = default;
};

struct IHostController : IACFUnknown {
  virtual Result Slot3(int32_t) = 0;                                         // 3
  // The value comes back through the pointer, since the return value is the Result. The rate is a
  // four-byte float, so a caller working in double needs a float variable and a conversion.
  virtual Result GetSampleRate(float* rate) = 0;                             // 4
  virtual Result GetInputLayout(uint32_t* layout) = 0;                       // 5
  virtual Result GetOutputLayout(uint32_t* layout) = 0;                      // 6
  virtual Result Slot7(int32_t) = 0;                                         // 7
  virtual Result Slot8(int32_t, int32_t) = 0;                                // 8
  virtual Result Slot9(int32_t) = 0;                                         // 9
  virtual Result SetLatency(int32_t samples) = 0;                            // 10
  virtual Result Slot11(int32_t, int32_t, int32_t) = 0;                      // 11
  virtual Result PostPacket(int32_t field, const void* data, uint32_t size) = 0;  // 12
  virtual Result Slot13(int32_t, int32_t) = 0;                               // 13
  virtual Result Slot14(int32_t, int32_t) = 0;                               // 14
  virtual Result Slot15(int32_t) = 0;                                        // 15
  virtual Result Slot16(int32_t, int32_t) = 0;                               // 16
  virtual Result Slot17(int32_t) = 0;                                        // 17
  virtual Result Slot18(int32_t) = 0;                                        // 18
  virtual Result Slot19(int32_t, int32_t) = 0;                               // 19

 protected:
  ~IHostController() = default;
};

struct IHostControllerExt : IHostController {
  virtual Result Slot20(int32_t, int32_t, int32_t) = 0;  // 20
  virtual Result Slot21(int32_t) = 0;                    // 21
  // Takes the address of an eight-byte integer, unlike its neighbours, which take plain 32-bit
  // numbers.
  virtual Result Slot22(int64_t* value) = 0;             // 22
  virtual Result Slot23(int32_t) = 0;                    // 23

 protected:
  ~IHostControllerExt() = default;
};

struct IHostAutomation : IACFUnknown {
  // Register and unregister, the two value posts, and touch and release share a signature
  // pairwise. Swapping the two lines of a pair would still compile and silently send one for the
  // other.
  virtual Result RegisterParameter(const char* id) = 0;                      // 3
  virtual Result UnregisterParameter(const char* id) = 0;                    // 4
  virtual Result PostSetValueRequest(const char* id, double normalized) = 0;  // 5
  virtual Result PostCurrentValue(const char* id, double normalized) = 0;    // 6
  virtual Result PostTouchRequest(const char* id) = 0;                       // 7
  virtual Result PostReleaseRequest(const char* id) = 0;                     // 8
  virtual Result Slot9(int32_t, int32_t) = 0;                                // 9

 protected:
  ~IHostAutomation() = default;
};

// Positions are in samples; ticks count 960000 per quarter note.
struct IHostTransport : IACFUnknown {
  virtual Result GetTempo(double* bpm) = 0;                                   // 3
  virtual Result GetMeter(int32_t* numerator, int32_t* denominator) = 0;     // 4
  virtual Result IsPlaying(bool* playing) = 0;                                // 5
  // 64 bits are needed: at 960000 per quarter note a signed 32-bit count ends after about 2236
  // quarter notes, under 19 minutes at 120 bpm. A 4/4 bar is 3840000 ticks.
  virtual Result GetTickPosition(int64_t* ticks) = 0;                        // 6
  // The bounds are ticks, to be compared with GetTickPosition and not with GetSamplePosition. At a
  // constant 120 bpm and 48000 Hz, 960000 ticks are 24000 samples.
  virtual Result GetLoop(bool* looping, int64_t* startTicks, int64_t* endTicks) = 0;  // 7
  virtual Result GetSamplePosition(int64_t* sample) = 0;                     // 8
  virtual Result Slot9(int32_t, int32_t, int32_t) = 0;                       // 9
  virtual Result Slot10(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;    // 10
  virtual Result Slot11(int32_t) = 0;                                        // 11
  virtual Result Slot12(int32_t) = 0;                                        // 12

 protected:
  ~IHostTransport() = default;
};

struct IHostTransportExt : IHostTransport {
  virtual Result GetStoppedSamplePosition(int64_t* sample) = 0;             // 13
  virtual Result GetFrameRate(int32_t* rateCode, int64_t* offset) = 0;       // 14
  virtual Result Slot15(int32_t, int32_t) = 0;                               // 15

 protected:
  ~IHostTransportExt() = default;
};

struct IHostViewContainer : IACFUnknown {
  // GetKind and GetNativeView return their answers directly rather than a Result, so kSuccess and
  // the error codes do not apply to them.
  virtual int32_t GetKind() = 0;                                             // 3
  virtual void* GetNativeView() = 0;                                         // 4
  virtual Result GetModifiers(uint32_t* modifiers) = 0;                      // 5
  virtual Result SetSize(const ViewSize* size) = 0;                          // 6
  // The three mouse calls share a signature, so their order alone tells press, drag and release
  // apart.
  virtual Result MouseDown(const char* parameterId, uint32_t modifiers) = 0;  // 7
  virtual Result MouseDrag(const char* parameterId, uint32_t modifiers) = 0;  // 8
  virtual Result MouseUp(const char* parameterId, uint32_t modifiers) = 0;    // 9

 protected:
  ~IHostViewContainer() = default;
};

// The plug-in calls only the unknown's three slots here; these two record the table's shape.
struct IHostServices : IACFUnknown {
  virtual Result Slot3(int32_t, int32_t, int32_t) = 0;  // 3
  virtual Result Slot4(int32_t, int32_t) = 0;           // 4

 protected:
  ~IHostServices() = default;
};

}  // namespace Platform::Aax
