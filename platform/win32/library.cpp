/*
 * Serves modules from an in-process table instead of from disk. RegisterModule fills the table,
 * LoadLibraryW hands out a module's address as its handle and counts the load, and the other calls
 * accept a handle only while that count is above zero. One mutex guards the table, and entries are
 * not removed from it, so a handle's address stays valid.
 */
#include "platform/win32/library.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/lasterror.h"

namespace Platform {

namespace {

struct Module {
  std::vector<Sim::ModuleExport> exports;
  LONG loads = 0;
};

struct Modules {
  std::mutex mutex;
  std::map<std::wstring, std::unique_ptr<Module>> byName;  // lower case; a module's address is its handle
};

Modules& GetModules() {
  static Modules modules;
  return modules;
}

std::wstring Folded(std::wstring name) {
  std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return name;
}

// Compares addresses without dereferencing the handle, so a stray or null handle just gives null.
Module* Find(Modules& modules, HMODULE handle) {
  for (auto& [name, module] : modules.byName)
    if (reinterpret_cast<HMODULE>(module.get()) == handle) return module.get();
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) return Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
  auto& modules = GetModules();
  std::lock_guard lock(modules.mutex);
  auto it = modules.byName.find(Folded(name));
  if (it == modules.byName.end()) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  ++it->second->loads;
  return reinterpret_cast<HMODULE>(it->second.get());
}

BOOL FreeLibrary(HMODULE handle) {
  auto& modules = GetModules();
  std::lock_guard lock(modules.mutex);
  Module* module = Find(modules, handle);
  if (!module || module->loads == 0) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  --module->loads;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR nameOrOrdinal) {
  auto& modules = GetModules();
  std::lock_guard lock(modules.mutex);
  Module* module = Find(modules, handle);
  if (!module || module->loads == 0) return Fail<FARPROC>(ERROR_INVALID_HANDLE, nullptr);
  if (!nameOrOrdinal) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
  // Ordinals travel as pointer values below 0x10000: MAKEINTRESOURCEA(5) arrives as 5 and is
  // compared with the ordinals, while a larger value is taken as the address of a name.
  const auto value = reinterpret_cast<uintptr_t>(nameOrOrdinal);
  for (const auto& e : module->exports)
    if (value < 0x10000 ? e.ordinal != 0 && e.ordinal == value : e.name == nameOrOrdinal) return e.address;
  return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}

namespace Sim {

void RegisterModule(const std::wstring& name, std::vector<ModuleExport> exports) {
  auto& modules = GetModules();
  std::lock_guard lock(modules.mutex);
  auto& module = modules.byName[Folded(name)];
  // An existing Module is kept and only its exports change, so earlier handles and load counts
  // still hold.
  if (!module) module = std::make_unique<Module>();
  module->exports = std::move(exports);
}

}  // namespace Sim
}  // namespace Platform
