#include "platform/com/combase.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "platform/com/cotaskmem.h"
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
  static auto* classes = new Classes;
  return *classes;
}

struct Guids {
  std::mutex mutex;
  std::mt19937_64 generator{std::random_device{}()};
};

Guids& GetGuids() {
  static Guids guids;
  return guids;
}

std::atomic<LONG> g_moduleLocks{0};

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  auto& a = t_apartment;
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
  Sim::ClassFactory factory;
  {
    std::lock_guard lock(classes.mutex);
    auto it = classes.factories.find(clsid);
    if (it == classes.factories.end()) return REGDB_E_CLASSNOTREG;
    factory = it->second;
  }
  return factory(iid, object);
}

HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text) {
  if (!text) return E_INVALIDARG;
  const std::wstring value = GuidText(clsid);
  auto* block = static_cast<wchar_t*>(CoTaskMemAllocFor((value.size() + 1) * sizeof(wchar_t), "StringFromCLSID"));
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
  *text = block;
  return S_OK;
}

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  const auto guid = text ? GuidFromText(text) : std::nullopt;
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  auto& g = GetGuids();
  uint64_t words[2];
  {
    std::lock_guard lock(g.mutex);
    words[0] = g.generator();
    words[1] = g.generator();
  }
  std::memcpy(guid, words, sizeof *guid);
  guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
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

void SeedGuids(uint64_t seed) {
  auto& g = GetGuids();
  std::lock_guard lock(g.mutex);
  g.generator.seed(seed);
}

}  // namespace Sim
}  // namespace Platform
