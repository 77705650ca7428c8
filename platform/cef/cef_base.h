#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

// Reference counting of the framework's objects: every framework object derives from CefBaseRefCounted and
// is held by CefRefPtr; the object deletes itself when its last reference goes.

namespace Platform::Cef {

class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // True when this released the last reference (the object is gone).
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() = default;
};

// The atomic count behind IMPLEMENT_REFCOUNTING.
class CefRefCount {
 public:
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // True when the count reached zero.
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  bool HasAtLeastOneRef() const { return count_.load(std::memory_order_acquire) >= 1; }

 private:
  mutable std::atomic<int> count_{0};
};

// Implements CefBaseRefCounted in a class that derives from it.
#define IMPLEMENT_REFCOUNTING(ClassName)                                           \
 public:                                                                            \
  void AddRef() const override { ref_count_.AddRef(); }                             \
  bool Release() const override {                                                   \
    if (ref_count_.Release()) {                                                     \
      delete static_cast<const ClassName*>(this);                                   \
      return true;                                                                  \
    }                                                                               \
    return false;                                                                   \
  }                                                                                 \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); }                \
  bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); }  \
                                                                                    \
 private:                                                                           \
  ::Platform::Cef::CefRefCount ref_count_

// A counted reference. Converts to the raw pointer, as the framework's version does, so it compares with
// pointers and nullptr and tests as a condition.
template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  CefRefPtr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.ptr_) {}
  CefRefPtr(CefRefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U>
  CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
  template <class U>
  CefRefPtr(CefRefPtr<U>&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~CefRefPtr() {
    if (ptr_) ptr_->Release();
  }

  CefRefPtr& operator=(CefRefPtr other) noexcept {
    swap(other);
    return *this;
  }

  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  void swap(CefRefPtr& other) noexcept { std::swap(ptr_, other.ptr_); }


 private:
  template <class U>
  friend class CefRefPtr;

  T* ptr_ = nullptr;
};

}  // namespace Platform::Cef
