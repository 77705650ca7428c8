#pragma once

#include <atomic>
#include <cstdint>

#include "platform/aax/acfinterface.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// The base of every object handed to the host: one use count shared by all of the object's interfaces, which
// forward their unknown's operations to the outer unknown (the object's private unknown, since nothing here
// is aggregated), and the process-wide count of live objects that the unload query reports.
class CACFUnknown {
 public:
  CACFUnknown();
  CACFUnknown(const CACFUnknown&) = delete;
  CACFUnknown& operator=(const CACFUnknown&) = delete;
  virtual ~CACFUnknown();                                              // 0
  virtual Result Slot1(int32_t) { return kSuccess; }                   // 1
  // Called when the use count reaches 0, before DeleteThis.
  virtual void OnLastRelease() {}                                      // 2
  virtual void DeleteThis() { delete this; }                           // 3
  // The private unknown for IACFUnknown's identifier, with a use added; otherwise 0x80000004 and null.
  virtual Result InnerQueryInterface(const IID& iid, void** object);   // 4
  virtual uint32_t InnerAddRef();                                      // 5
  // Deletes the object when the count reaches 0; answers the new count.
  virtual uint32_t InnerRelease();                                     // 6

  IACFUnknown* GetOuterUnknown() const { return outer_; }
  IACFUnknown* GetPrivateUnknown() { return &private_; }
  // Objects built on this base that exist now.
  static int32_t LiveObjectCount();

 private:
  class PrivateUnknown final : public IACFUnknown {
   public:
    explicit PrivateUnknown(CACFUnknown* owner) : owner_(owner) {}
    Result QueryInterface(const IID& iid, void** object) override { return owner_->InnerQueryInterface(iid, object); }
    uint32_t AddRef() override { return owner_->InnerAddRef(); }
    uint32_t Release() override { return owner_->InnerRelease(); }

   private:
    CACFUnknown* owner_;
  };

  std::atomic<uint32_t> count_{0};
  IACFUnknown* outer_;
  PrivateUnknown private_;
};

}  // namespace Kestrune::Aax
