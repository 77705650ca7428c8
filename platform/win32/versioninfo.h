#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// File version resources. Windows reads them from the executable file; Linux executables have none, so here
// a file has a version resource only when one was set for its path (by tests or the simulated machine).

namespace Platform {

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature = 0xFEEF04BD;
  DWORD dwStrucVersion = 0x00010000;
  DWORD dwFileVersionMS = 0;
  DWORD dwFileVersionLS = 0;
  DWORD dwProductVersionMS = 0;
  DWORD dwProductVersionLS = 0;
  DWORD dwFileFlagsMask = 0;
  DWORD dwFileFlags = 0;
  DWORD dwFileOS = 0;
  DWORD dwFileType = 0;
  DWORD dwFileSubtype = 0;
  DWORD dwFileDateMS = 0;
  DWORD dwFileDateLS = 0;
};

// The bytes of a version resource's block; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND when the file has none.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the block (at most `length` bytes: ERROR_INSUFFICIENT_BUFFER when it does not fit).
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// In a block: "\\" gives the VS_FIXEDFILEINFO, "\\VarFileInfo\\Translation" the array of {language, code page}
// WORD pairs (length in bytes), "\\StringFileInfo\\llllcccc\\Name" the zero-terminated text (length in
// characters, the zero included); hexadecimal digits and names compare without regard to case. FALSE when the
// block holds no such entry.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

// A version resource as the simulated machine gives it to a file.
struct CVersionResource {
  struct CString {
    WORD language = 0;
    WORD codePage = 0;
    std::wstring name;
    std::wstring value;  // stored as is; a value may end in zero characters of its own
  };
  std::optional<VS_FIXEDFILEINFO> fixed;
  std::vector<std::pair<WORD, WORD>> translations;  // language, code page
  std::vector<CString> strings;
};

// Gives the file at `path` this version resource, or none.
void SetFileVersionResource(const std::wstring& path, std::optional<CVersionResource> resource);

}  // namespace Platform
