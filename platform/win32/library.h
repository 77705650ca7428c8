#pragma once

// Dynamic libraries, as far as the system loads them at run time: the simulated modules registered by the
// facilities (dsound.dll), whose exports are found by ordinal or by name.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace Platform {

using FARPROC = void (*)();
using LPCSTR = const char*;

// An export given by ordinal instead of by name.
inline LPCSTR MAKEINTRESOURCEA(WORD ordinal) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal)); }

// A registered module (the name without letter case), counted per load; null with ERROR_MOD_NOT_FOUND otherwise.
HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);
// An export by name, or by ordinal (MAKEINTRESOURCEA); null with ERROR_PROC_NOT_FOUND when there is none.
FARPROC GetProcAddress(HMODULE module, LPCSTR nameOrOrdinal);

constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

namespace Sim {

struct ModuleExport {
  WORD ordinal;  // 0: by name only
  std::string name;
  FARPROC address;
};

// Registers (or replaces) a simulated module that LoadLibraryW finds.
void RegisterModule(const std::wstring& name, std::vector<ModuleExport> exports);

}  // namespace Sim
}  // namespace Platform
