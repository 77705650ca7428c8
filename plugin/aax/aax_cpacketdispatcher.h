#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/aax/plugininterfaces.h"
#include "plugin/aax/aax_cownermutex.h"
#include "plugin/aax/aax_vcontroller.h"

namespace Kestrune::Aax {

// One data block for a field (port) of the host's processing procedure; dirty until a dispatch reaches it.
class AAX_CPacket {
 public:
  explicit AAX_CPacket(int32_t field) : field_(field) {}
  int32_t GetID() const { return field_; }
  bool IsDirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  uint32_t GetSize() const { return size_; }
  const void* GetData() const { return data_; }
  // The packet now holds one zeroed value of T (4 or 8 bytes), written through the pointer.
  template <class T>
  T* GetPtr() {
    static_assert(std::is_trivial_v<T> && (sizeof(T) == 4 || sizeof(T) == 8), "a 4- or 8-byte value");
    size_ = sizeof(T);
    return new (data_) T{};
  }

 private:
  int32_t field_;
  bool dirty_ = true;
  uint32_t size_ = 0;
  alignas(8) unsigned char data_[8] = {};
};

// Fills a packet for a parameter.
class AAX_IPacketHandler {
 public:
  virtual ~AAX_IPacketHandler() = default;                             // 0
  virtual std::unique_ptr<AAX_IPacketHandler> Clone() const = 0;       // 1
  virtual Result Call(const char* id, AAX_CPacket& packet) const = 0;  // 2
};

// A handler calling an operation of its owner, with the packet alone or with the identifier and the packet;
// -20004 without one.
template <class Owner>
class AAX_CPacketHandler final : public AAX_IPacketHandler {
 public:
  using OneArgument = Result (Owner::*)(AAX_CPacket&);
  using TwoArguments = Result (Owner::*)(const char*, AAX_CPacket&);
  AAX_CPacketHandler(Owner* owner, OneArgument callback) : owner_(owner), one_(callback) {}
  AAX_CPacketHandler(Owner* owner, TwoArguments callback) : owner_(owner), two_(callback) {}

  std::unique_ptr<AAX_IPacketHandler> Clone() const override { return std::make_unique<AAX_CPacketHandler>(*this); }
  Result Call(const char* id, AAX_CPacket& packet) const override {
    if (two_) return (owner_->*two_)(id, packet);
    if (one_) return (owner_->*one_)(packet);
    return kErrorMissing;
  }

 private:
  Owner* owner_;
  OneArgument one_ = nullptr;
  TwoArguments two_ = nullptr;
};

// Turns parameter updates into packets for the host: handlers are registered per identifier and field, an
// update marks the identifier's packets dirty, and a dispatch fills and posts each dirty packet once. Every
// operation but Initialize holds the owner mutex, which a handler on the dispatching thread may re-enter.
class AAX_CPacketDispatcher {
 public:
  AAX_CPacketDispatcher() = default;
  ~AAX_CPacketDispatcher();
  AAX_CPacketDispatcher(const AAX_CPacketDispatcher&) = delete;
  AAX_CPacketDispatcher& operator=(const AAX_CPacketDispatcher&) = delete;

  // The controller that posts (null: posts answer -20004) and the effect whose parameters value packets read.
  void Initialize(AAX_IController* controller, AAX_IACFEffectParameters_V2* effect);
  // Adds a copy of the handler for the identifier; one packet per field, made dirty when it is new.
  Result RegisterPacket(const char* id, int32_t field, const AAX_IPacketHandler& handler);
  Result SetDirty(const char* id, bool dirty);
  // Fills and posts each dirty packet once, in identifier order, and marks it clean; answers the last post's
  // result, or 0 when nothing was posted.
  Result Dispatch();
  // The handler for a parameter's current value: 4 bytes for a bool (0 or 1), a float or an int32, 8 for a
  // double, in the machine's byte order; -20004 for an unknown parameter or one without such a value.
  Result GenerateSingleValuePacket(const char* id, AAX_CPacket& packet);

 private:
  struct Entry {
    AAX_CPacket* packet;
    std::unique_ptr<AAX_IPacketHandler> handler;
  };

  std::map<int32_t, std::unique_ptr<AAX_CPacket>> packets_;
  std::multimap<std::string, Entry> handlers_;
  AAX_IController* controller_ = nullptr;
  AAX_IACFEffectParameters_V2* effect_ = nullptr;
  AAX_COwnerMutex mutex_;
};

}  // namespace Kestrune::Aax
