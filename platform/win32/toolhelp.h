#pragma once

#include "platform/win32/types.h"

namespace Platform {

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_BAD_LENGTH = 24;

struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  uintptr_t th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};

// A snapshot of the system's process list (processes only: any other flag gives ERROR_NOT_SUPPORTED).
// szExeFile is the file name of the executable that runs (a link resolved to its target); for processes
// of other users, whose executable cannot be read, the kernel's short name.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// ERROR_BAD_LENGTH when dwSize is too small; ERROR_NO_MORE_FILES after the last entry.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);

}  // namespace Platform
