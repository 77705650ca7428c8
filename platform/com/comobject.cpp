/*
 * Keeps the use counts of simulated COM objects and a list of those alive. Constructor and
 * destructor maintain the list, and LiveObjects copies it out under the same lock.
 */
#include "platform/com/comobject.h"

#include <algorithm>
#include <list>
#include <mutex>

#include "platform/win32/quiescence.h"

namespace Platform::Sim {
namespace {

struct Registry {
  std::mutex mutex;
  std::list<CComObjectBase*> objects;
};

Registry& GetRegistry() {
  static auto* registry = new Registry;  // objects may be released while the process exits
  return *registry;
}

}  // namespace

CComObjectBase::CComObjectBase(std::string kind, std::string endpoint)
    : kind_(std::move(kind)), endpoint_(std::move(endpoint)) {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.objects.push_back(this);
}

CComObjectBase::~CComObjectBase() {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.objects.remove(this);
}

ULONG CComObjectBase::AddRefImpl() { return ++count_; }

ULONG CComObjectBase::ReleaseImpl() {
  {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    // Written before the count drops: afterwards another thread's Release may already have deleted
    // the object.
    lastReleaseThread_ = CQuiescence::CurrentThreadLabel();
  }
  // The lock is free again by now, as the destructor takes it too. The result is kept in a local
  // because `this` may be gone.
  const ULONG count = --count_;
  if (count == 0) delete this;
  return count;
}

std::vector<LiveObject> LiveObjects() {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<LiveObject> objects;
  for (const CComObjectBase* o : r.objects) objects.push_back({o->kind_, o->endpoint_, o->count_, o->lastReleaseThread_});
  return objects;
}

}  // namespace Platform::Sim
