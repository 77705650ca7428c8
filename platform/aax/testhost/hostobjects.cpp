#include "platform/aax/testhost/hostobjects.h"

#include <algorithm>
#include <cstring>

namespace Platform::Aax {
namespace {

using J = CHostJournal;

bool Contains(const std::vector<IID>& iids, const IID& iid) { return std::find(iids.begin(), iids.end(), iid) != iids.end(); }

}  // namespace

bool CHostSwitches::Withholds(const IID& iid) const { return Contains(withheld, iid); }
bool CHostSwitches::AnswersNull(const IID& iid) const { return Contains(answeredNull, iid); }

// Objects.

CHostObject::CHostObject(CHostObjects& objects, const std::string& kind)
    : objects_(objects), name_(objects.NextName(kind)) {}

Result CHostObject::Query(const IID& iid, void** object) {
  Record("unknown", 0, J::IidName(iid));
  if (object == nullptr) return kErrorMissing;
  *object = nullptr;
  const CHostSwitches& switches = objects_.Switches();
  if (switches.Withholds(iid)) return kErrorNoInterface;
  if (switches.AnswersNull(iid)) return kSuccess;
  IACFUnknown* found = Interface(iid);
  if (found == nullptr) return kErrorNoInterface;
  AddUse();
  *object = found;
  return kSuccess;
}

void CHostObject::Record(const char* interface, int slot, std::string arguments) {
  objects_.Journal().Record(name_, interface, slot, std::move(arguments));
}

// Property map.

std::map<PropertyId, PropertyValue> CHostPropertyMap::Properties() const {
  std::lock_guard lock(mutex_);
  std::map<PropertyId, PropertyValue> properties;
  for (const auto& [id, value] : added_) properties[id] = value;
  return properties;
}

std::vector<PropertyId> CHostPropertyMap::Order() const {
  std::lock_guard lock(mutex_);
  std::vector<PropertyId> order;
  for (const auto& entry : added_) order.push_back(entry.first);
  return order;
}

bool CHostPropertyMap::GetProperty(PropertyId id, PropertyValue* value) {
  Record("property-map", 3, J::Join({J::Argument(id)}));
  auto properties = Properties();
  auto found = properties.find(id);
  if (found == properties.end() || value == nullptr) return false;
  *value = found->second;
  return true;
}

Result CHostPropertyMap::AddProperty(PropertyId id, PropertyValue value) {
  Record("property-map", 4, J::Join({J::Argument(id), J::Argument(value)}));
  std::lock_guard lock(mutex_);
  added_.emplace_back(id, value);
  return kSuccess;
}

IACFUnknown* CHostPropertyMap::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidPropertyMap || iid == kIidPropertyMapExt) return this;
  return nullptr;
}

// Component descriptor.

Result CHostComponentDescriptor::AddAudioIn(int32_t field) {
  Record("component-descriptor", 5, J::Argument(field));
  audioIn = field;
  return kSuccess;
}

Result CHostComponentDescriptor::AddAudioOut(int32_t field) {
  Record("component-descriptor", 6, J::Argument(field));
  audioOut = field;
  return kSuccess;
}

Result CHostComponentDescriptor::AddAudioBufferLength(int32_t field) {
  Record("component-descriptor", 7, J::Argument(field));
  bufferLength = field;
  return kSuccess;
}

Result CHostComponentDescriptor::AddDataInPort(int32_t field, uint32_t packetSize, int32_t value) {
  Record("component-descriptor", 11, J::Join({J::Argument(field), J::Argument(packetSize), J::Argument(value)}));
  dataInPorts.push_back({field, packetSize});
  return kSuccess;
}

Result CHostComponentDescriptor::AddPrivateData(int32_t field, uint32_t size, int32_t value) {
  Record("component-descriptor", 13, J::Join({J::Argument(field), J::Argument(size), J::Argument(value)}));
  privateData.push_back({field, size});
  return kSuccess;
}

Result CHostComponentDescriptor::AddProcessProc(ProcessProc proc, IHostPropertyMap* properties, int32_t a, int32_t b,
                                                int32_t c) {
  Record("component-descriptor", 16,
         J::Join({proc ? "procedure" : "null", NameOf(properties), J::Argument(a), J::Argument(b), J::Argument(c)}));
  procedure = proc;
  procedureProperties = dynamic_cast<CHostPropertyMap*>(properties);
  return kSuccess;
}

IACFUnknown* CHostComponentDescriptor::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidComponentDescriptor || iid == kIidComponentDescriptorExt) return this;
  return nullptr;
}

// Effect descriptor.

Result CHostEffectDescriptor::AddComponent(IHostComponentDescriptor* component) {
  Record("effect-descriptor", 3, NameOf(component));
  if (auto* host = dynamic_cast<CHostComponentDescriptor*>(component)) components.push_back(host);
  return kSuccess;
}

Result CHostEffectDescriptor::AddName(const char* name) {
  Record("effect-descriptor", 4, J::Argument(name));
  if (name) names.emplace_back(name);
  return kSuccess;
}

Result CHostEffectDescriptor::AddCreator(CreatorProc creator, uint32_t id) {
  Record("effect-descriptor", 7, J::Join({creator ? "creator" : "null", J::Argument(id)}));
  creators[id] = creator;
  return kSuccess;
}

Result CHostEffectDescriptor::SetProperties(IHostPropertyMap* map) {
  Record("effect-descriptor", 8, NameOf(map));
  properties = dynamic_cast<CHostPropertyMap*>(map);
  return kSuccess;
}

IACFUnknown* CHostEffectDescriptor::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidEffectDescriptor || iid == kIidEffectDescriptorExt) return this;
  return nullptr;
}

// Collection.

Result CHostCollection::AddEffect(const char* id, IHostEffectDescriptor* descriptor) {
  Record("collection", 7, J::Join({J::Argument(id), NameOf(descriptor)}));
  effects.emplace_back(id ? id : "", dynamic_cast<CHostEffectDescriptor*>(descriptor));
  return kSuccess;
}

Result CHostCollection::SetManufacturerName(const char* name) {
  Record("collection", 8, J::Argument(name));
  manufacturer = name ? name : "";
  return kSuccess;
}

Result CHostCollection::AddProductName(const char* name) {
  Record("collection", 9, J::Argument(name));
  productNames.emplace_back(name ? name : "");
  return kSuccess;
}

Result CHostCollection::SetProductVersion(uint32_t value) {
  Record("collection", 10, J::Argument(value));
  version = value;
  return kSuccess;
}

Result CHostCollection::SetProperties(IHostPropertyMap* map) {
  Record("collection", 11, NameOf(map));
  properties = dynamic_cast<CHostPropertyMap*>(map);
  return kSuccess;
}

IACFUnknown* CHostCollection::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidCollection || iid == kIidPluginDefinition) return this;
  return nullptr;
}

// Controller.

std::optional<int32_t> CHostController::Latency() const {
  std::lock_guard lock(mutex_);
  return latency_;
}

std::vector<CHostController::Packet> CHostController::Packets() const {
  std::lock_guard lock(mutex_);
  return packets_;
}

std::optional<std::vector<uint8_t>> CHostController::LastPacket(int32_t field) const {
  std::lock_guard lock(mutex_);
  for (auto packet = packets_.rbegin(); packet != packets_.rend(); ++packet) {
    if (packet->field == field) return packet->data;
  }
  return std::nullopt;
}

std::vector<std::string> CHostController::Registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

size_t CHostController::Tick() {
  std::vector<std::pair<std::string, double>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (const auto& [id, value] : pending) {
    if (effect_) effect_->UpdateParameterNormalizedValue(id.c_str(), value, 0);
  }
  return pending.size();
}

Result CHostController::Query(const IID& iid, void** object) {
  if (iid != kIidEffectParameters && iid != kIidEffectParametersV2) return CHostObject::Query(iid, object);
  Record("unknown", 0, J::IidName(iid));
  if (object == nullptr) return kErrorMissing;
  *object = nullptr;
  if (Switches().Withholds(iid) || effect_ == nullptr) return kErrorNoInterface;
  return effect_->QueryInterface(iid, object);
}

IACFUnknown* CHostController::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidController || iid == kIidControllerExt) {
    return static_cast<IHostControllerExt*>(this);
  }
  if (iid == kIidAutomation) return static_cast<IHostAutomation*>(this);
  if (iid == kIidTransport || iid == kIidTransportExt) return static_cast<IHostTransportExt*>(this);
  return nullptr;
}

const CHostSwitches& CHostController::Switches() const { return objects_.Switches(); }

Result CHostController::GetSampleRate(float* rate) {
  Record("controller", 4);
  if (rate == nullptr) return kErrorMissing;
  *rate = Switches().sampleRate;
  return kSuccess;
}

Result CHostController::GetInputLayout(uint32_t* layout) {
  Record("controller", 5);
  if (layout == nullptr) return kErrorMissing;
  *layout = Switches().inputLayout;
  return kSuccess;
}

Result CHostController::GetOutputLayout(uint32_t* layout) {
  Record("controller", 6);
  if (layout == nullptr) return kErrorMissing;
  *layout = Switches().outputLayout;
  return kSuccess;
}

Result CHostController::SetLatency(int32_t samples) {
  Record("controller", 10, J::Argument(samples));
  std::lock_guard lock(mutex_);
  latency_ = samples;
  return kSuccess;
}

Result CHostController::PostPacket(int32_t field, const void* data, uint32_t size) {
  const auto* begin = static_cast<const uint8_t*>(data);
  Packet packet{field, {}};
  if (begin) packet.data.assign(begin, begin + size);
  Record("controller", 12, J::Join({J::Argument(field), data ? "data" : "null", J::Argument(size)}));
  std::lock_guard lock(mutex_);
  packets_.push_back(std::move(packet));
  return kSuccess;
}

Result CHostController::Slot22(int64_t* value) {
  Record("controller", 22);
  if (value) *value = 0;
  return kSuccess;
}

Result CHostController::RegisterParameter(const char* id) {
  Record("automation", 3, J::Argument(id));
  std::lock_guard lock(mutex_);
  registered_.emplace_back(id ? id : "");
  return kSuccess;
}

Result CHostController::UnregisterParameter(const char* id) {
  Record("automation", 4, J::Argument(id));
  std::lock_guard lock(mutex_);
  auto found = std::find(registered_.begin(), registered_.end(), id ? id : "");
  if (found != registered_.end()) registered_.erase(found);
  return kSuccess;
}

Result CHostController::PostSetValueRequest(const char* id, double normalized) {
  Record("automation", 5, J::Join({J::Argument(id), J::Argument(normalized)}));
  if (id == nullptr) return kErrorMissing;
  if (Switches().automationAtNextTick) {
    std::lock_guard lock(mutex_);
    pending_.emplace_back(id, normalized);
    return kSuccess;
  }
  if (effect_) effect_->UpdateParameterNormalizedValue(id, normalized, 0);
  return kSuccess;
}

Result CHostController::PostCurrentValue(const char* id, double normalized) {
  Record("automation", 6, J::Join({J::Argument(id), J::Argument(normalized)}));
  return kSuccess;
}

Result CHostController::PostTouchRequest(const char* id) {
  Record("automation", 7, J::Argument(id));
  return kSuccess;
}

Result CHostController::PostReleaseRequest(const char* id) {
  Record("automation", 8, J::Argument(id));
  return kSuccess;
}

Result CHostController::GetTempo(double* bpm) {
  Record("transport", 3);
  if (bpm) *bpm = Switches().transport.tempo;
  return kSuccess;
}

Result CHostController::GetMeter(int32_t* numerator, int32_t* denominator) {
  Record("transport", 4);
  if (numerator) *numerator = Switches().transport.numerator;
  if (denominator) *denominator = Switches().transport.denominator;
  return kSuccess;
}

Result CHostController::IsPlaying(bool* playing) {
  Record("transport", 5);
  if (playing) *playing = Switches().transport.playing;
  return kSuccess;
}

Result CHostController::GetTickPosition(int64_t* ticks) {
  Record("transport", 6);
  if (ticks) *ticks = Switches().transport.ticks;
  return kSuccess;
}

Result CHostController::GetLoop(bool* looping, int64_t* startTicks, int64_t* endTicks) {
  Record("transport", 7);
  const auto& transport = Switches().transport;
  if (looping) *looping = transport.looping;
  if (startTicks) *startTicks = transport.loopStart;
  if (endTicks) *endTicks = transport.loopEnd;
  return kSuccess;
}

Result CHostController::GetSamplePosition(int64_t* sample) {
  Record("transport", 8);
  if (sample) *sample = Switches().transport.samplePosition;
  return kSuccess;
}

Result CHostController::GetStoppedSamplePosition(int64_t* sample) {
  Record("transport", 13);
  if (sample) *sample = Switches().transport.stoppedPosition;
  return kSuccess;
}

Result CHostController::GetFrameRate(int32_t* rateCode, int64_t* offset) {
  Record("transport", 14);
  if (rateCode) *rateCode = Switches().transport.frameRate;
  if (offset) *offset = Switches().transport.frameOffset;
  return kSuccess;
}

// View container.

std::vector<ViewSize> CHostViewContainer::Sizes() const {
  std::lock_guard lock(mutex_);
  return sizes_;
}

int32_t CHostViewContainer::GetKind() {
  Record("view-container", 3);
  return objects_.Switches().viewKind;
}

void* CHostViewContainer::GetNativeView() {
  Record("view-container", 4);
  return objects_.Switches().nativeView;
}

Result CHostViewContainer::GetModifiers(uint32_t* modifiers) {
  Record("view-container", 5);
  if (modifiers) *modifiers = objects_.Switches().modifiers;
  return kSuccess;
}

Result CHostViewContainer::SetSize(const ViewSize* size) {
  Record("view-container", 6, size ? J::Join({J::Argument(size->vertical), J::Argument(size->horizontal)}) : "null");
  if (size == nullptr) return kErrorMissing;
  std::lock_guard lock(mutex_);
  sizes_.push_back(*size);
  return kSuccess;
}

Result CHostViewContainer::MouseDown(const char* parameterId, uint32_t modifiers) {
  Record("view-container", 7, J::Join({J::Argument(parameterId), J::Argument(modifiers)}));
  return kSuccess;
}

Result CHostViewContainer::MouseDrag(const char* parameterId, uint32_t modifiers) {
  Record("view-container", 8, J::Join({J::Argument(parameterId), J::Argument(modifiers)}));
  return kSuccess;
}

Result CHostViewContainer::MouseUp(const char* parameterId, uint32_t modifiers) {
  Record("view-container", 9, J::Join({J::Argument(parameterId), J::Argument(modifiers)}));
  return kSuccess;
}

IACFUnknown* CHostViewContainer::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidViewContainer) return this;
  return nullptr;
}

IACFUnknown* CHostServicesObject::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidHostServices) return this;
  return nullptr;
}

// Root and factory.

Result CHostRoot::CreateInstance(const CLSID& clsid, IACFUnknown* outer, const IID& iid, void** object) {
  Record("component-factory", 3, J::Join({J::IidName(clsid), NameOf(outer), J::IidName(iid)}));
  if (object == nullptr) return kErrorMissing;
  *object = nullptr;
  CHostObject* made = objects_.Create(clsid);
  if (made == nullptr) return kErrorNoInterface;
  return made->Query(iid, object);
}

IACFUnknown* CHostRoot::Interface(const IID& iid) {
  if (iid == kIidUnknown || iid == kIidComponentFactory) return this;
  return nullptr;
}

CHostObject* CHostObjects::Create(const CLSID& clsid) {
  if (clsid == kClsidCollection) return &Make<CHostCollection>("collection");
  if (clsid == kClsidEffectDescriptor) return &Make<CHostEffectDescriptor>("effect-descriptor");
  if (clsid == kClsidComponentDescriptor) return &Make<CHostComponentDescriptor>("component-descriptor");
  if (clsid == kClsidPropertyMap) return &Make<CHostPropertyMap>("property-map");
  if (clsid == kClsidHostServices) return &Make<CHostServicesObject>("host-services");
  return nullptr;
}

std::vector<std::string> CHostObjects::CountsOffStart() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> off;
  for (const auto& object : objects_) {
    if (object->Count() != 0) off.push_back(object->Name() + "=" + std::to_string(object->Count()));
  }
  return off;
}

std::string CHostObjects::NextName(const std::string& kind) {
  std::lock_guard lock(mutex_);
  return kind + "#" + std::to_string(++numbers_[kind]);
}

}  // namespace Platform::Aax
