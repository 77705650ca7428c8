#pragma once

#include <utility>

#include "platform/com/guid.h"
#include "platform/win32/types.h"

namespace Platform {

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT MakeHResult(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
constexpr HRESULT E_NOTFOUND = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // 0x80070490
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106);

// The base of every COM interface. Objects are destroyed by their last Release, never deleted through
// an interface. Each interface names its identifier as `uuid`.
struct IUnknown {
  static constexpr IID uuid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// The identifier of interface T; the Windows build maps it to __uuidof(T).
template <class T>
constexpr const IID& UuidOf() {
  return T::uuid;
}

// A use-counted interface pointer, like ATL's CComPtr.
template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(T* p) : p_(p) {  // NOLINT: implicit, as ATL's
    if (p_) p_->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p_) {}
  CComPtr(CComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  CComPtr& operator=(CComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~CComPtr() { Release(); }

  T* operator->() const { return p_; }
  operator T*() const { return p_; }  // NOLINT
  // For out-parameters: releases what is held and gives the slot.
  T** operator&() {
    Release();
    return &p_;
  }
  T* Get() const { return p_; }
  void Release() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Takes over a use count without adding one.
  void Attach(T* p) {
    Release();
    p_ = p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    return p_ ? p_->QueryInterface(UuidOf<Q>(), reinterpret_cast<void**>(out)) : E_POINTER;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace Platform
