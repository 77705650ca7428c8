/*
 * Keeps packets by field and handlers by identifier, with each handler entry pointing at a packet
 * that the other map owns. RegisterPacket builds both sides, and SetDirty and Dispatch reach the
 * packets through the handler entries.
 */
#include "plugin/aax/aax_cpacketdispatcher.h"

namespace Kestrune::Aax {

AAX_CPacketDispatcher::~AAX_CPacketDispatcher() {
  CScopedOwnerLock lock(mutex_);
  // Entries hold plain pointers into packets_, so they go before the packets they point at.
  handlers_.clear();
  packets_.clear();
}

void AAX_CPacketDispatcher::Initialize(AAX_IController* controller, AAX_IACFEffectParameters_V2* effect) {
  controller_ = controller;
  effect_ = effect;
}

Result AAX_CPacketDispatcher::RegisterPacket(const char* id, int32_t field, const AAX_IPacketHandler& handler) {
  CScopedOwnerLock lock(mutex_);
  // Identifiers registered for the same field share one packet, whose address stays fixed because
  // the map holds it by unique_ptr.
  auto& packet = packets_[field];
  if (!packet) packet = std::make_unique<AAX_CPacket>(field);
  handlers_.emplace(id ? id : "", Entry{packet.get(), handler.Clone()});
  return kSuccess;
}

Result AAX_CPacketDispatcher::SetDirty(const char* id, bool dirty) {
  if (id == nullptr) return kSuccess;
  CScopedOwnerLock lock(mutex_);
  auto [begin, end] = handlers_.equal_range(id);
  for (auto entry = begin; entry != end; ++entry) entry->second.packet->SetDirty(dirty);
  return kSuccess;
}

Result AAX_CPacketDispatcher::Dispatch() {
  CScopedOwnerLock lock(mutex_);
  Result result = kSuccess;
  for (auto& [id, entry] : handlers_) {
    AAX_CPacket& packet = *entry.packet;
    if (!packet.IsDirty()) continue;
    if (entry.handler->Call(id.c_str(), packet) == kSuccess) {
      result = controller_ ? controller_->PostPacket(packet.GetID(), packet.GetData(), packet.GetSize()) : kErrorMissing;
    }
    // Later entries sharing the packet now skip it: with "a" and "b" both on field 3, "a" fills it
    // and "b" is passed over.
    packet.SetDirty(false);
  }
  return result;
}

Result AAX_CPacketDispatcher::GenerateSingleValuePacket(const char* id, AAX_CPacket& packet) {
  AAX_IParameter* parameter = nullptr;
  if (effect_ == nullptr || effect_->GetParameter(id, &parameter) != kSuccess || parameter == nullptr) {
    return kErrorMissing;
  }
  bool flag = false;
  float real = 0.0f;
  int32_t integer = 0;
  double precise = 0.0;
  // GetPtr sets the packet's size, so it runs only after a getter has accepted; if none does, the
  // packet stays as it was.
  if (parameter->GetValueAsBool(&flag)) {
    *packet.GetPtr<int32_t>() = flag ? 1 : 0;
  } else if (parameter->GetValueAsFloat(&real)) {
    *packet.GetPtr<float>() = real;
  } else if (parameter->GetValueAsInt32(&integer)) {
    *packet.GetPtr<int32_t>() = integer;
  } else if (parameter->GetValueAsDouble(&precise)) {
    *packet.GetPtr<double>() = precise;
  } else {
    return kErrorMissing;
  }
  return kSuccess;
}

}  // namespace Kestrune::Aax
