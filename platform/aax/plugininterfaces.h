/*
 * Lays out, as pure virtual tables, the calls that cross the binary border between the host and
 * the plug-in. The position of a method in its table is what the two sides share, so the order of
 * declarations is part of the contract and names are not. The effect-parameters object and the GUI
 * object derive from IACFUnknown and live by its use count, with Initialize as their first working
 * call and Uninitialize as their last before the release. The string, delegate and parameter
 * classes have no use count and are destroyed through virtual destructors. Parameters travel by
 * identifier, and texts and numbers come back through pointers beside a result code or a bool.
 */
#pragma once

#include <cstdint>

#include "platform/aax/acfinterface.h"
#include "platform/aax/hostinterfaces.h"
#include "platform/aax/processing.h"

// The plug-in's interfaces that the host calls, slots in order. Parameter identifiers are zero-terminated
// byte strings. Slots the host relies on but that have no name here are declared by their arity.
namespace Platform::Aax {

// A text crossing between host and plug-in.
class AAX_IString {
 public:
  // Declaring the copy constructor suppresses the implicit default one, so both are spelled out to
  // let derived strings construct this base.
  AAX_IString() = default;
  AAX_IString(const AAX_IString&) = default;
  // The numbers in this header count the destructor as one slot. Under the Itanium C++ ABI a
  // virtual destructor fills two table entries, so there the physical positions after it are one
  // higher.
  virtual ~AAX_IString() = default;                                       // 0
  virtual uint32_t Length() const = 0;                                   // 1: bytes of the text
  virtual uint32_t MaxLength() const = 0;                                // 2
  virtual const char* Get() const = 0;                                   // 3: zero-terminated
  virtual void Set(const char* text) = 0;                                // 4
  virtual AAX_IString& operator=(const char* text) = 0;                  // 5
  // This is also the class's copy assignment, and it is pure. A concrete string must override it
  // and write its own copy assignment too: the implicit one would call this base version directly,
  // which has no body here.
  virtual AAX_IString& operator=(const AAX_IString& other) = 0;          // 6
};

// Where a parameter posts its automation; every slot answers a result code.
class AAX_IAutomationDelegate {
 public:
  virtual ~AAX_IAutomationDelegate() = default;                           // 0
  virtual Result RegisterParameter(const char* id) = 0;                  // 1
  virtual Result UnregisterParameter(const char* id) = 0;                // 2
  // Carries a value between 0 and 1, not the parameter's real value. In AAX a request posted here
  // is answered by the host through the effect's UpdateParameterNormalizedValue, so the change
  // takes effect in that later call.
  virtual Result PostSetValueRequest(const char* id, double normalized) = 0;  // 3
  virtual Result PostCurrentValue(const char* id, double normalized) = 0;     // 4
  // Touch and release requests bracket one gesture on a control, so each touch needs its release,
  // even when the value did not change in between.
  virtual Result PostTouchRequest(const char* id) = 0;                   // 5
  virtual Result PostReleaseRequest(const char* id) = 0;                 // 6
  virtual Result Slot7(int32_t, int32_t) = 0;                            // 7
};

// The bases of a parameter's exchangeable delegates.
class AAX_ITaperDelegateBase {
 public:
  // A virtual destructor is all the base offers, so whoever receives a taper as this type has to
  // know the concrete type to map values with it. Copying through the base would slice off the
  // derived part.
  virtual ~AAX_ITaperDelegateBase() = default;
};
class AAX_IDisplayDelegateBase {
 public:
  virtual ~AAX_IDisplayDelegateBase() = default;
};

// A control the host sees: normalised values lie between 0 and 1.
class AAX_IParameter {
 public:
  virtual ~AAX_IParameter() = default;                                                        // 0
  virtual const char* Identifier() const = 0;                                                  // 1
  virtual void SetName(const AAX_IString& name) = 0;                                           // 2
  // Answers a reference, so an implementation must return a string it stores; a temporary would be
  // gone before the caller reads it. The same holds for ShortenedName.
  virtual const AAX_IString& Name() const = 0;                                                 // 3
  virtual void AddShortenedName(const AAX_IString& name) = 0;                                  // 4
  virtual const AAX_IString& ShortenedName(int32_t maxLength) const = 0;                       // 5
  virtual void ClearShortenedNames() = 0;                                                      // 6
  virtual bool Automatable() const = 0;                                                        // 7
  virtual void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) = 0;                   // 8
  virtual void Touch() = 0;                                                                    // 9
  // Ends what Touch began. It shares its name with IACFUnknown's Release but not its meaning: this
  // class does not derive from IACFUnknown, and the call gives up no use of the object.
  virtual void Release() = 0;                                                                  // 10
  virtual void SetNormalizedValue(double normalized) = 0;                                      // 11
  virtual double GetNormalizedValue() const = 0;                                               // 12
  virtual void SetNormalizedDefaultValue(double normalized) = 0;                               // 13
  virtual double GetNormalizedDefaultValue() const = 0;                                        // 14
  virtual void SetToDefaultValue() = 0;                                                        // 15
  virtual void SetNumberOfSteps(uint32_t steps) = 0;                                           // 16
  // Unsigned here, while the effect's GetParameterNumberOfSteps answers through an int32_t, so an
  // effect that forwards the number converts it.
  virtual uint32_t GetNumberOfSteps() const = 0;                                               // 17
  virtual uint32_t GetStepValue() const = 0;                                                   // 18
  virtual void SetStepValue(uint32_t step) = 0;                                                // 19
  // Formats the parameter's present value, whereas GetStringFromNormalizedValue formats one handed
  // in. The length comes first here but last in the effect's GetParameterValueString, so the
  // arguments change places when forwarded.
  virtual bool GetValueString(int32_t maxLength, AAX_IString* text) const = 0;                 // 20
  virtual bool GetValueString(AAX_IString* text) const = 0;                                    // 21
  // Only converts: the method is const and the number leaves through `normalized`.
  // SetValueFromString is the one that takes a text over as the value.
  virtual bool GetNormalizedValueFromString(const AAX_IString& text, double* normalized) const = 0;  // 22
  virtual bool GetStringFromNormalizedValue(double normalized, int32_t maxLength, AAX_IString* text) const = 0;  // 23
  virtual bool GetStringFromNormalizedValue(double normalized, AAX_IString* text) const = 0;   // 24
  virtual bool SetValueFromString(const AAX_IString& text) = 0;                                // 25
  // In the typed getters the bool tells whether a value was delivered, so `value` should be read
  // only after true. The parameter keeps one value, and the type in the name is the form asked
  // for.
  virtual bool GetValueAsBool(bool* value) const = 0;                                          // 26
  virtual bool GetValueAsInt32(int32_t* value) const = 0;                                      // 27
  virtual bool GetValueAsFloat(float* value) const = 0;                                        // 28
  virtual bool GetValueAsDouble(double* value) const = 0;                                      // 29
  virtual bool GetValueAsString(AAX_IString* value) const = 0;                                 // 30
  virtual bool SetValueWithBool(bool value) = 0;                                               // 31
  virtual bool SetValueWithInt32(int32_t value) = 0;                                           // 32
  virtual bool SetValueWithFloat(float value) = 0;                                             // 33
  virtual bool SetValueWithDouble(double value) = 0;                                           // 34
  virtual bool SetValueWithString(const AAX_IString& value) = 0;                               // 35
  virtual void SetType(int32_t type) = 0;                                                      // 36
  virtual int32_t GetType() const = 0;                                                         // 37
  virtual void SetOrientation(int32_t orientation) = 0;                                        // 38
  virtual int32_t GetOrientation() const = 0;                                                  // 39
  // Accepts a const reference to the base, so the caller keeps its object. A parameter that needs
  // the taper after the call must hold something of its own, made through the concrete type.
  virtual void SetTaperDelegate(const AAX_ITaperDelegateBase& taper, bool preserveValue) = 0;  // 40
  virtual void SetDisplayDelegate(const AAX_IDisplayDelegateBase& display) = 0;                // 41
  // The receiving end of the AAX automation round trip: SetNormalizedValue may go out as a
  // request, and this call brings in the value the host decided on. Sending a new request from
  // here would start the round again.
  virtual void UpdateNormalizedValue(double normalized) = 0;                                   // 42
};

// The effect-parameters object. Both effect-parameters identifiers give this table.
class AAX_IACFEffectParameters_V2 : public IACFUnknown {
 public:
  // Numbering starts at 3 because IACFUnknown's own methods take slots 0 to 2. The controller
  // arrives as a plain IACFUnknown, to be queried for the interfaces the effect needs.
  virtual Result Initialize(IACFUnknown* controller) = 0;                                             // 3
  virtual Result Uninitialize() = 0;                                                                  // 4
  virtual Result NotificationReceived(uint32_t type, const void* data, uint32_t size) = 0;           // 5
  virtual Result GetNumberOfParameters(int32_t* count) const = 0;                                     // 6
  virtual Result GetMasterBypassParameter(AAX_IString* id) const = 0;                                // 7
  virtual Result GetParameterIsAutomatable(const char* id, bool* automatable) const = 0;             // 8
  virtual Result GetParameterNumberOfSteps(const char* id, int32_t* steps) const = 0;                // 9
  virtual Result GetParameterName(const char* id, AAX_IString* name) const = 0;                      // 10
  virtual Result GetParameterNameOfLength(const char* id, AAX_IString* name, int32_t length) const = 0;  // 11
  virtual Result GetParameterDefaultNormalizedValue(const char* id, double* value) const = 0;         // 12
  virtual Result SetParameterDefaultNormalizedValue(const char* id, double value) = 0;                // 13
  virtual Result GetParameterType(const char* id, int32_t* type) const = 0;                          // 14
  virtual Result GetParameterOrientation(const char* id, int32_t* orientation) const = 0;            // 15
  // The parameter object handed out has no use count, so the caller gets no ownership: it must not
  // delete the pointer nor keep it longer than the effect lives.
  virtual Result GetParameter(const char* id, AAX_IParameter** parameter) = 0;                       // 16
  virtual Result GetParameterIndex(const char* id, int32_t* index) const = 0;                        // 17
  // Indexes serve for enumeration: a caller counts with slot 6 and turns 0 to count - 1 into
  // identifiers with slot 18. The other named calls about a single parameter take the identifier.
  virtual Result GetParameterIDFromIndex(int32_t index, AAX_IString* id) const = 0;                  // 18
  // Holds its place in the table. Without it the host's call to slot 20 would run the method meant
  // for slot 21, with arguments of other types. The same goes for the other numbered slots.
  virtual Result Slot19(int32_t, int32_t, int32_t* out) const = 0;                                   // 19
  // The result pointer stands before the input text here, unlike in
  // AAX_IParameter::GetNormalizedValueFromString.
  virtual Result GetParameterValueFromString(const char* id, double* value, const AAX_IString* text) const = 0;  // 20
  virtual Result GetParameterStringFromValue(const char* id, double value, AAX_IString* text,
                                             int32_t maxLength) const = 0;                            // 21
  virtual Result GetParameterValueString(const char* id, AAX_IString* text, int32_t maxLength) const = 0;  // 22
  virtual Result GetParameterNormalizedValue(const char* id, double* value) const = 0;               // 23
  virtual Result SetParameterNormalizedValue(const char* id, double value) = 0;                      // 24
  // `delta` is a difference on the normalised scale and may be negative: from 0.5, a delta of -0.2
  // aims at 0.3.
  virtual Result SetParameterNormalizedRelative(const char* id, double delta) = 0;                   // 25
  virtual Result TouchParameter(const char* id) = 0;                                                  // 26
  virtual Result ReleaseParameter(const char* id) = 0;                                                // 27
  virtual Result Slot28(int32_t, int32_t) = 0;                                                        // 28
  virtual Result UpdateParameterNormalizedValue(const char* id, double value, int32_t source) = 0;   // 29
  virtual Result UpdateParameterNormalizedRelative(const char* id, double delta) = 0;                // 30
  virtual Result PostDirtyPackets() = 0;                                                              // 31
  // Fills `data`, a block of `size` bytes owned by the caller, with the starting content of one
  // context field. For kFieldPrivate that is a single pointer, 8 bytes in a 64-bit module, through
  // which the processing procedure reaches the instance's state.
  virtual Result ResetFieldData(int32_t field, void* data, uint32_t size) = 0;                       // 32
  virtual Result GetNumberOfChunks(int32_t* count) const = 0;                                         // 33
  virtual Result GetChunkIDFromIndex(int32_t index, uint32_t* id) const = 0;                         // 34
  // Counts the data without the header. For an answer of 100 the caller provides 56 + 100 = 156
  // bytes to GetChunk, so both calls must agree on the size.
  virtual Result GetChunkSize(uint32_t id, uint32_t* size) = 0;                                       // 35
  virtual Result GetChunk(uint32_t id, ChunkHeader* chunk) = 0;                                       // 36
  virtual Result SetChunk(uint32_t id, const ChunkHeader* chunk) = 0;                                 // 37
  // Takes no separate identifier, so the chunk to compare with is found from the header's `id`.
  // The answer goes to `equal`; the result code only tells whether the comparison took place.
  virtual Result CompareActiveChunk(const ChunkHeader* chunk, bool* equal) = 0;                       // 38
  virtual Result GetNumberOfChanges(int32_t* changes) const = 0;                                      // 39
  virtual Result Slot40() = 0;                                                                        // 40
  virtual Result Slot41(int32_t, int32_t, int32_t, int32_t) = 0;                                      // 41
  virtual Result Slot42(int32_t, int32_t, int32_t, int32_t* out) = 0;                                 // 42
  virtual Result Slot43(int32_t, int32_t, int32_t) = 0;                                               // 43
  virtual Result Slot44() = 0;                                                                        // 44
  virtual Result Slot45(int32_t) = 0;                                                                 // 45
  virtual Result Slot46(int32_t, int32_t) = 0;                                                        // 46
  virtual Result Slot47(int32_t, int32_t) = 0;                                                        // 47

 protected:
  // Protected, so that nobody deletes the object through this interface instead of calling
  // Release, and not virtual, because a virtual destructor would add to the table the host knows.
  ~AAX_IACFEffectParameters_V2() = default;
};

// The GUI object.
class AAX_IACFEffectGUI : public IACFUnknown {
 public:
  virtual Result Initialize(IACFUnknown* controller) = 0;                                // 3
  virtual Result Uninitialize() = 0;                                                     // 4
  virtual Result NotificationReceived(uint32_t type, const void* data, uint32_t size) = 0;  // 5
  // Receives the container after Initialize, and null before Uninitialize to take it away again.
  // An implementation has to drop its view on null.
  virtual Result SetViewContainer(IACFUnknown* container) = 0;                           // 6
  virtual Result GetViewSize(ViewSize* size) = 0;                                        // 7
  virtual Result Slot8(int32_t) = 0;                                                     // 8
  virtual Result Slot9() = 0;                                                            // 9
  // Passes the identifier alone, so a GUI that shows the value has to fetch it from the effect.
  virtual Result ParameterUpdated(const char* id) = 0;                                   // 10
  virtual Result Slot11(int32_t, int32_t) = 0;                                           // 11
  virtual Result Slot12(int32_t, int32_t, int32_t) = 0;                                  // 12

 protected:
  // Protected and non-virtual for the same reasons as in the effect-parameters interface.
  ~AAX_IACFEffectGUI() = default;
};

}  // namespace Platform::Aax
