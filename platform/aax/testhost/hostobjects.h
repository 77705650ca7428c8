#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/aax/hostinterfaces.h"
#include "platform/aax/plugininterfaces.h"
#include "platform/aax/testhost/hostjournal.h"

// The host's side of the component framework: objects that keep a use count and journal every call.
namespace Platform::Aax {

// How the host answers; tests change them between calls.
struct CHostSwitches {
  std::vector<IID> withheld;      // queries for these answer 0x80000004
  std::vector<IID> answeredNull;  // queries for these answer success with a null object
  float sampleRate = 48000.0f;
  uint32_t inputLayout = kLayoutStereo;
  uint32_t outputLayout = kLayoutStereo;
  struct Transport {
    double tempo = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool playing = false;
    int64_t ticks = 0;
    bool looping = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    int64_t samplePosition = 0;
    int64_t stoppedPosition = 0;
    int32_t frameRate = 0;
    int64_t frameOffset = 0;
  } transport;
  // Automation set requests are answered with UpdateParameterNormalizedValue at once, or at the next Tick.
  bool automationAtNextTick = false;
  int32_t viewKind = 3;
  void* nativeView = &nativeWindow;
  uint32_t modifiers = 0;

  bool Withholds(const IID& iid) const;
  bool AnswersNull(const IID& iid) const;

  inline static int nativeWindow = 0;  // what the default native view points at
};

class CHostObjects;

// A host object: its use count starts at 0 and the host never deletes it while the host lives, so that
// tests can read its state and count after the plug-in has let go.
class CHostObject {
 public:
  CHostObject(CHostObjects& objects, const std::string& kind);
  virtual ~CHostObject() = default;
  CHostObject(const CHostObject&) = delete;
  CHostObject& operator=(const CHostObject&) = delete;

  const std::string& Name() const { return name_; }
  int32_t Count() const { return count_.load(); }

  // The name of the host object behind an interface pointer, "null", or "foreign".
  template <class I>
  static std::string NameOf(I* object) {
    if (object == nullptr) return "null";
    auto* host = dynamic_cast<CHostObject*>(object);
    return host ? host->Name() : "foreign";
  }

  // The query, after the switches: the interface for `iid` with one use added, or 0x80000004.
  virtual Result Query(const IID& iid, void** object);

 protected:
  // The pointer this object gives for `iid`, or null.
  virtual IACFUnknown* Interface(const IID& iid) = 0;
  uint32_t AddUse() { return ++count_; }
  uint32_t ReleaseUse() { return --count_; }
  void Record(const char* interface, int slot, std::string arguments = {});
  Result Unnamed(const char* interface, int slot) {
    Record(interface, slot, "unnamed");
    return kSuccess;
  }

  CHostObjects& objects_;

 private:
  std::string name_;
  std::atomic<int32_t> count_{0};
};

// The three operations of IACFUnknown for every interface of a host object.
template <class... Interfaces>
class CHostUnknown : public CHostObject, public Interfaces... {
 public:
  using CHostObject::CHostObject;
  Result QueryInterface(const IID& iid, void** object) override { return Query(iid, object); }
  uint32_t AddRef() override { return AddUse(); }
  uint32_t Release() override { return ReleaseUse(); }
};

class CHostPropertyMap final : public CHostUnknown<IHostPropertyMapExt> {
 public:
  using CHostUnknown::CHostUnknown;
  std::map<PropertyId, PropertyValue> Properties() const;
  // The ids in the order they were added.
  std::vector<PropertyId> Order() const;

  bool GetProperty(PropertyId id, PropertyValue* value) override;
  Result AddProperty(PropertyId id, PropertyValue value) override;
  Result Slot5(PropertyId id) override { return Unnamed("property-map", 5); }
  Result Slot6(int32_t, int32_t, int32_t) override { return Unnamed("property-map", 6); }
  bool Slot7(int32_t, int32_t, int32_t) override {
    Unnamed("property-map", 7);
    return false;
  }

 private:
  IACFUnknown* Interface(const IID& iid) override;
  mutable std::mutex mutex_;
  std::vector<std::pair<PropertyId, PropertyValue>> added_;
};

class CHostComponentDescriptor final : public CHostUnknown<IHostComponentDescriptorExt> {
 public:
  using CHostUnknown::CHostUnknown;
  struct Field {
    int32_t field;
    uint32_t size;
  };
  std::optional<int32_t> audioIn, audioOut, bufferLength;
  std::vector<Field> dataInPorts, privateData;
  ProcessProc procedure = nullptr;
  CHostPropertyMap* procedureProperties = nullptr;

  Result Slot3() override { return Unnamed("component-descriptor", 3); }
  Result Slot4(int32_t, int32_t) override { return Unnamed("component-descriptor", 4); }
  Result AddAudioIn(int32_t field) override;
  Result AddAudioOut(int32_t field) override;
  Result AddAudioBufferLength(int32_t field) override;
  Result Slot8(int32_t) override { return Unnamed("component-descriptor", 8); }
  Result Slot9(int32_t) override { return Unnamed("component-descriptor", 9); }
  Result Slot10(int32_t) override { return Unnamed("component-descriptor", 10); }
  Result AddDataInPort(int32_t field, uint32_t packetSize, int32_t value) override;
  Result Slot12(int32_t, int32_t, int32_t) override { return Unnamed("component-descriptor", 12); }
  Result AddPrivateData(int32_t field, uint32_t size, int32_t value) override;
  Result Slot14(int32_t, int32_t) override { return Unnamed("component-descriptor", 14); }
  Result Slot15(int32_t, int32_t, int32_t, int32_t) override { return Unnamed("component-descriptor", 15); }
  Result AddProcessProc(ProcessProc procedure, IHostPropertyMap* properties, int32_t a, int32_t b, int32_t c) override;
  Result Slot17(int32_t, int32_t, IHostPropertyMap*, int32_t, int32_t, int32_t) override {
    return Unnamed("component-descriptor", 17);
  }
  Result Slot18(int32_t, int32_t, int32_t) override { return Unnamed("component-descriptor", 18); }
  Result Slot19(int32_t, int32_t) override { return Unnamed("component-descriptor", 19); }

 private:
  IACFUnknown* Interface(const IID& iid) override;
};

class CHostEffectDescriptor final : public CHostUnknown<IHostEffectDescriptorExt> {
 public:
  using CHostUnknown::CHostUnknown;
  std::vector<std::string> names;
  std::map<uint32_t, CreatorProc> creators;
  std::vector<CHostComponentDescriptor*> components;
  CHostPropertyMap* properties = nullptr;

  Result AddComponent(IHostComponentDescriptor* component) override;
  Result AddName(const char* name) override;
  Result Slot5(int32_t) override { return Unnamed("effect-descriptor", 5); }
  Result Slot6(int32_t, int32_t) override { return Unnamed("effect-descriptor", 6); }
  Result AddCreator(CreatorProc creator, uint32_t id) override;
  Result SetProperties(IHostPropertyMap* map) override;
  Result Slot9(int32_t, int32_t) override { return Unnamed("effect-descriptor", 9); }
  Result Slot10(int32_t, int32_t, IHostPropertyMap*) override { return Unnamed("effect-descriptor", 10); }
  Result Slot11(int32_t, int32_t, int32_t, int32_t) override { return Unnamed("effect-descriptor", 11); }

 private:
  IACFUnknown* Interface(const IID& iid) override;
};

// The collection; it also answers the plug-in definition.
class CHostCollection final : public CHostUnknown<IHostCollection> {
 public:
  using CHostUnknown::CHostUnknown;
  std::vector<std::pair<std::string, CHostEffectDescriptor*>> effects;
  std::string manufacturer;
  std::vector<std::string> productNames;
  std::optional<uint32_t> version;
  CHostPropertyMap* properties = nullptr;

  Result Slot3() override { return Unnamed("collection", 3); }
  Result Slot4() override { return Unnamed("collection", 4); }
  Result Slot5() override { return Unnamed("collection", 5); }
  Result Slot6() override { return Unnamed("collection", 6); }
  Result AddEffect(const char* id, IHostEffectDescriptor* descriptor) override;
  Result SetManufacturerName(const char* name) override;
  Result AddProductName(const char* name) override;
  Result SetProductVersion(uint32_t value) override;
  Result SetProperties(IHostPropertyMap* map) override;

 private:
  IACFUnknown* Interface(const IID& iid) override;
};

// One effect instance's controller, answering the controller, automation and transport interfaces. The
// effect-parameters identifiers give the instance's effect (which the GUI asks for).
class CHostController final : public CHostUnknown<IHostControllerExt, IHostAutomation, IHostTransportExt> {
 public:
  using CHostUnknown::CHostUnknown;
  struct Packet {
    int32_t field;
    std::vector<uint8_t> data;
  };

  void SetEffect(AAX_IACFEffectParameters_V2* effect) { effect_ = effect; }
  std::optional<int32_t> Latency() const;
  std::vector<Packet> Packets() const;
  // The last packet posted on `field`, if any.
  std::optional<std::vector<uint8_t>> LastPacket(int32_t field) const;
  // Identifiers registered and not unregistered, in order of registration.
  std::vector<std::string> Registered() const;
  // Delivers the set requests held for the next tick; answers how many.
  size_t Tick();

  Result Query(const IID& iid, void** object) override;

  // Controller.
  Result Slot3(int32_t) override { return Unnamed("controller", 3); }
  Result GetSampleRate(float* rate) override;
  Result GetInputLayout(uint32_t* layout) override;
  Result GetOutputLayout(uint32_t* layout) override;
  Result Slot7(int32_t) override { return Unnamed("controller", 7); }
  Result Slot8(int32_t, int32_t) override { return Unnamed("controller", 8); }
  Result Slot9(int32_t) override { return Unnamed("controller", 9); }
  Result SetLatency(int32_t samples) override;
  Result Slot11(int32_t, int32_t, int32_t) override { return Unnamed("controller", 11); }
  Result PostPacket(int32_t field, const void* data, uint32_t size) override;
  Result Slot13(int32_t, int32_t) override { return Unnamed("controller", 13); }
  Result Slot14(int32_t, int32_t) override { return Unnamed("controller", 14); }
  Result Slot15(int32_t) override { return Unnamed("controller", 15); }
  Result Slot16(int32_t, int32_t) override { return Unnamed("controller", 16); }
  Result Slot17(int32_t) override { return Unnamed("controller", 17); }
  Result Slot18(int32_t) override { return Unnamed("controller", 18); }
  Result Slot19(int32_t, int32_t) override { return Unnamed("controller", 19); }
  Result Slot20(int32_t, int32_t, int32_t) override { return Unnamed("controller", 20); }
  Result Slot21(int32_t) override { return Unnamed("controller", 21); }
  Result Slot22(int64_t* value) override;
  Result Slot23(int32_t) override { return Unnamed("controller", 23); }
  // Automation.
  Result RegisterParameter(const char* id) override;
  Result UnregisterParameter(const char* id) override;
  Result PostSetValueRequest(const char* id, double normalized) override;
  Result PostCurrentValue(const char* id, double normalized) override;
  Result PostTouchRequest(const char* id) override;
  Result PostReleaseRequest(const char* id) override;
  Result Slot9(int32_t, int32_t) override { return Unnamed("automation", 9); }
  // Transport.
  Result GetTempo(double* bpm) override;
  Result GetMeter(int32_t* numerator, int32_t* denominator) override;
  Result IsPlaying(bool* playing) override;
  Result GetTickPosition(int64_t* ticks) override;
  Result GetLoop(bool* looping, int64_t* startTicks, int64_t* endTicks) override;
  Result GetSamplePosition(int64_t* sample) override;
  Result Slot9(int32_t, int32_t, int32_t) override { return Unnamed("transport", 9); }
  Result Slot10(int32_t, int32_t, int32_t, int32_t, int32_t) override { return Unnamed("transport", 10); }
  Result Slot11(int32_t) override { return Unnamed("transport", 11); }
  Result Slot12(int32_t) override { return Unnamed("transport", 12); }
  Result GetStoppedSamplePosition(int64_t* sample) override;
  Result GetFrameRate(int32_t* rateCode, int64_t* offset) override;
  Result Slot15(int32_t, int32_t) override { return Unnamed("transport", 15); }

 private:
  IACFUnknown* Interface(const IID& iid) override;
  const CHostSwitches& Switches() const;

  AAX_IACFEffectParameters_V2* effect_ = nullptr;
  mutable std::mutex mutex_;
  std::optional<int32_t> latency_;
  std::vector<Packet> packets_;
  std::vector<std::string> registered_;
  std::vector<std::pair<std::string, double>> pending_;
};

class CHostViewContainer final : public CHostUnknown<IHostViewContainer> {
 public:
  using CHostUnknown::CHostUnknown;
  std::vector<ViewSize> Sizes() const;

  int32_t GetKind() override;
  void* GetNativeView() override;
  Result GetModifiers(uint32_t* modifiers) override;
  Result SetSize(const ViewSize* size) override;
  Result MouseDown(const char* parameterId, uint32_t modifiers) override;
  Result MouseDrag(const char* parameterId, uint32_t modifiers) override;
  Result MouseUp(const char* parameterId, uint32_t modifiers) override;

 private:
  IACFUnknown* Interface(const IID& iid) override;
  mutable std::mutex mutex_;
  std::vector<ViewSize> sizes_;
};

class CHostServicesObject final : public CHostUnknown<IHostServices> {
 public:
  using CHostUnknown::CHostUnknown;
  Result Slot3(int32_t, int32_t, int32_t) override { return Unnamed("host-services", 3); }
  Result Slot4(int32_t, int32_t) override { return Unnamed("host-services", 4); }

 private:
  IACFUnknown* Interface(const IID& iid) override;
};

// The object handed to the module's entry points: it offers the component factory, which makes the
// collection, descriptors, property maps and host services.
class CHostRoot final : public CHostUnknown<IHostComponentFactory> {
 public:
  using CHostUnknown::CHostUnknown;
  Result CreateInstance(const CLSID& clsid, IACFUnknown* outer, const IID& iid, void** object) override;

 private:
  IACFUnknown* Interface(const IID& iid) override;
};

// Every host object, the journal and the switches.
class CHostObjects {
 public:
  CHostJournal& Journal() { return journal_; }
  CHostSwitches& Switches() { return switches_; }
  const CHostSwitches& Switches() const { return switches_; }

  template <class T>
  T& Make(const std::string& kind) {
    auto object = std::make_unique<T>(*this, kind);
    T& made = *object;
    std::lock_guard lock(mutex_);
    objects_.push_back(std::move(object));
    return made;
  }
  // A new object of one of the factory's classes, or null for an unknown class.
  CHostObject* Create(const CLSID& clsid);
  // Every object of type T, in order of creation.
  template <class T>
  std::vector<T*> OfType() const {
    std::lock_guard lock(mutex_);
    std::vector<T*> found;
    for (const auto& object : objects_) {
      if (auto* typed = dynamic_cast<T*>(object.get())) found.push_back(typed);
    }
    return found;
  }
  // "name=count" of every object whose use count is not 0.
  std::vector<std::string> CountsOffStart() const;
  // The next name of a kind: "collection#1", "collection#2", ...
  std::string NextName(const std::string& kind);

 private:
  CHostJournal journal_;
  CHostSwitches switches_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<CHostObject>> objects_;
  std::map<std::string, int> numbers_;
};

}  // namespace Platform::Aax
