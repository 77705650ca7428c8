#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace Platform::Sim {

// What the live-object registry knows of one simulated COM object.
struct LiveObject {
  std::string kind;                // "IAudioClient", "IMMDevice", ...
  std::string endpoint;            // the endpoint's short name, or empty
  ULONG count;                     // its use count now
  std::string lastReleaseThread;   // the thread of its last Release, empty before one
};

// Every simulated COM object alive now, oldest first.
std::vector<LiveObject> LiveObjects();

// The base of every simulated COM object: an atomic use count (1 for the creator), an entry in the
// live-object registry, and destruction at the last Release.
class CComObjectBase {
 public:
  CComObjectBase(const CComObjectBase&) = delete;
  CComObjectBase& operator=(const CComObjectBase&) = delete;

 protected:
  CComObjectBase(std::string kind, std::string endpoint);
  virtual ~CComObjectBase();
  ULONG AddRefImpl();
  ULONG ReleaseImpl();

 private:
  friend std::vector<LiveObject> LiveObjects();
  std::atomic<ULONG> count_{1};
  const std::string kind_;
  const std::string endpoint_;
  std::string lastReleaseThread_;  // guarded by the registry's lock
};

// A simulated COM object implementing `Interfaces`: QueryInterface answers IUnknown (as the first
// interface) and each of them, E_NOINTERFACE otherwise.
template <class First, class... Rest>
class ComObject : public First, public Rest..., public CComObjectBase {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    void* found = nullptr;
    if (iid == IUnknown::uuid || iid == UuidOf<First>())
      found = static_cast<First*>(this);
    else
      ((found == nullptr && iid == UuidOf<Rest>() ? (found = static_cast<Rest*>(this)) : nullptr), ...);
    *object = found;
    if (!found) return E_NOINTERFACE;
    AddRefImpl();
    return S_OK;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

 protected:
  ComObject(std::string kind, std::string endpoint) : CComObjectBase(std::move(kind), std::move(endpoint)) {}
};

}  // namespace Platform::Sim
