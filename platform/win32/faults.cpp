#include "platform/win32/faults.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/seh.h"

namespace Platform::Sim {
namespace {

struct Fault {
  FaultId id;
  FaultSpec spec;
  uint64_t matched = 0;  // calls that matched point and target
  uint64_t hits = 0;     // calls it changed
  uint64_t remaining;    // for Next
  bool released = false;  // guarded by the dispatcher's lock
};

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Fault>> faults;  // in the order they were added
  FaultId next = 1;
};

// Whether any fault is set, outside the registry: the common case neither takes the lock nor makes the
// registry, which a module unloaded from a host would leave behind.
std::atomic<bool> g_anyFault{false};

Registry& Get() {
  // Never destroyed, since calls may still come while the process exits; kept in static storage rather than on
  // the heap, so that a module holding this code leaves nothing behind when it is unloaded.
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static auto* registry = new (storage) Registry;
  return *registry;
}

bool Applies(const Fault& fault) {
  switch (fault.spec.when.kind) {
    case FaultWhen::Next:
      return fault.remaining > 0;
    case FaultWhen::Every:
      return true;
    case FaultWhen::Nth:
      return fault.matched == fault.spec.when.n;
    case FaultWhen::After:
      return fault.matched > fault.spec.when.n;
  }
  return false;
}

bool Matches(const Fault& fault, std::string_view point, std::initializer_list<std::string_view> targets) {
  if (fault.spec.point != point) return false;
  if (fault.spec.target.empty()) return true;
  return std::find(targets.begin(), targets.end(), fault.spec.target) != targets.end();
}

// Removes the faults for which `remove` holds, under the registry's lock, and ends their hangs.
template <class Predicate>
void RemoveIf(Predicate remove) {
  std::vector<std::shared_ptr<Fault>> removed;
  {
    auto& r = Get();
    std::lock_guard lock(r.mutex);
    auto split = std::stable_partition(r.faults.begin(), r.faults.end(), [&](auto& f) { return !remove(*f); });
    removed.assign(split, r.faults.end());
    r.faults.erase(split, r.faults.end());
    g_anyFault = !r.faults.empty();
  }
  if (removed.empty()) return;
  std::lock_guard lock(CDispatcher::Mutex());
  for (auto& fault : removed) fault->released = true;
  CDispatcher::NotifyAll();
}

// Waits in a layer wait until `done` holds, the thread is terminated, or `duration` (when not 0) passed.
template <class Done>
void WaitFor(LONGLONG duration, Done done, const char* what) {
  std::unique_lock lock(CDispatcher::Mutex());
  std::optional<LONGLONG> deadline;
  if (duration > 0) deadline = CClock::Now() + duration;
  while (!done() && !CLayerThread::CurrentTerminated() && !(deadline && CClock::IsDue(*deadline)))
    CDispatcher::WaitUntil(lock, deadline, what);
}

}  // namespace

FaultId Faults::Fail(FaultSpec spec) {
  auto& r = Get();
  std::lock_guard lock(r.mutex);
  auto fault = std::make_shared<Fault>();
  fault->id = r.next++;
  fault->remaining = spec.when.kind == FaultWhen::Next ? spec.when.n : 0;
  fault->spec = std::move(spec);
  r.faults.push_back(fault);
  g_anyFault = true;
  return fault->id;
}

void Faults::Release(FaultId id) {
  RemoveIf([id](const Fault& f) { return f.id == id; });
}

void Faults::Clear(std::string_view point) {
  RemoveIf([point](const Fault& f) { return f.spec.point == point; });
}

void Faults::ClearAll() {
  RemoveIf([](const Fault&) { return true; });
}

uint64_t Faults::Hits(FaultId id) {
  auto& r = Get();
  std::lock_guard lock(r.mutex);
  for (auto& f : r.faults)
    if (f->id == id) return f->hits;
  return 0;
}

std::optional<FaultEffect> Faults::Check(std::string_view point, std::initializer_list<std::string_view> targets) {
  if (!g_anyFault) return std::nullopt;
  auto& r = Get();
  std::shared_ptr<Fault> hit;
  {
    std::lock_guard lock(r.mutex);
    for (auto& fault : r.faults) {
      if (!Matches(*fault, point, targets)) continue;
      ++fault->matched;
      if (hit || !Applies(*fault)) continue;
      hit = fault;
      ++fault->hits;
      if (fault->spec.when.kind == FaultWhen::Next) --fault->remaining;
    }
    // Used-up faults go, except hangs, which stay until released.
    std::erase_if(r.faults, [](const std::shared_ptr<Fault>& f) {
      return f->spec.when.kind == FaultWhen::Next && f->remaining == 0 && f->spec.effect.kind != FaultEffect::Hang;
    });
    g_anyFault = !r.faults.empty();
  }
  if (!hit) return std::nullopt;
  const FaultEffect& effect = hit->spec.effect;
  switch (effect.kind) {
    case FaultEffect::Delay:
      WaitFor(effect.duration, [] { return false; }, "a delay fault");
      return std::nullopt;
    case FaultEffect::Hang:
      WaitFor(effect.duration, [&] { return hit->released; }, "a hang fault");
      return std::nullopt;
    case FaultEffect::Throw:
      throw StructuredException{static_cast<uint32_t>(effect.code)};
    default:
      return effect;
  }
}

}  // namespace Platform::Sim
