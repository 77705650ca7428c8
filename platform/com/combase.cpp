/*
 * Simulates COM start-up and object creation within the process. Apartment state belongs to each
 * thread, while the class table, the strict switch and the module lock count are shared by all
 * threads. CoCreateInstance looks a class up in the table that RegisterComClass fills and leaves
 * the object to its factory.
 */
#include "platform/com/combase.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/failureinjection.h"

namespace Platform {
namespace {

struct Apartment {
  int count = 0;
  DWORD model = 0;
};
thread_local Apartment t_apartment;

struct Classes {
  std::mutex mutex;
  std::map<CLSID, Sim::ClassFactory> factories;
  std::atomic<bool> strict{false};
};

Classes& GetClasses() {
  // Never destroyed, so it can still be used while the process exits.
  static auto* classes = new Classes;
  return *classes;
}

std::atomic<LONG> g_moduleLocks{0};

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  auto& a = t_apartment;
  // The model is fixed only while calls are outstanding; once the count is back at zero, either
  // model may be chosen.
  if (a.count > 0 && a.model != coInit) return RPC_E_CHANGED_MODE;
  a.model = coInit;
  return a.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (auto code = CFailureInjection::Take("CoCreateInstance")) return static_cast<HRESULT>(*code);
  auto& classes = GetClasses();
  if (classes.strict && t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The factory is copied under the lock and run outside it, so it may itself register or create
  // classes without a deadlock.
  Sim::ClassFactory factory;
  {
    std::lock_guard lock(classes.mutex);
    auto it = classes.factories.find(clsid);
    if (it == classes.factories.end()) return REGDB_E_CLASSNOTREG;
    factory = it->second;
  }
  return factory(iid, object);
}

void LockModule() { ++g_moduleLocks; }
void UnlockModule() { --g_moduleLocks; }
LONG GetModuleLockCount() { return g_moduleLocks; }

namespace Sim {

void RegisterComClass(REFCLSID clsid, ClassFactory factory) {
  auto& classes = GetClasses();
  std::lock_guard lock(classes.mutex);
  if (factory)
    classes.factories[clsid] = std::move(factory);
  else
    classes.factories.erase(clsid);
}

std::optional<DWORD> ThreadApartment() {
  if (t_apartment.count == 0) return std::nullopt;
  return t_apartment.model;
}

void SetStrictApartments(bool strict) { GetClasses().strict = strict; }

}  // namespace Sim
}  // namespace Platform
