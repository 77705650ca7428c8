/*
 * Runs the life of counted objects: a new one starts with no uses, so its first holder must add
 * one, and the release that brings the count back to 0 destroys it.
 */
#include "plugin/aax/cacfunknown.h"

namespace Kestrune::Aax {
namespace {

std::atomic<int32_t> liveObjects{0};

}  // namespace

CACFUnknown::CACFUnknown() : outer_(&private_), private_(this) { ++liveObjects; }

CACFUnknown::~CACFUnknown() { --liveObjects; }

Result CACFUnknown::InnerQueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return kErrorMissing;
  *object = nullptr;
  if (iid != kIidUnknown) return kErrorNoInterface;
  *object = &private_;
  private_.AddRef();
  return kSuccess;
}

uint32_t CACFUnknown::InnerAddRef() { return ++count_; }

uint32_t CACFUnknown::InnerRelease() {
  // Decides on the decrement's own result, so that of two threads releasing at once just one sees
  // 0. The local copy is also what can still be returned after DeleteThis has destroyed the
  // members.
  const uint32_t count = --count_;
  if (count == 0) {
    OnLastRelease();
    DeleteThis();
  }
  return count;
}

int32_t CACFUnknown::LiveObjectCount() { return liveObjects.load(); }

}  // namespace Kestrune::Aax
