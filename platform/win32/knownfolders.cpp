/*
 * Answers the query for the local application data folder from environment variables, creating the
 * directory when the caller asks for it. Errors come back as HRESULTs, and the path is written to
 * the buffer only on success.
 */
#include "platform/win32/knownfolders.h"

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

#include "platform/win32/failureinjection.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

// The first variable that is set and not empty wins, and the first two are used as they stand.
// With HOME alone, "/home/user" gives "/home/user/.local/share"; with none, the empty result means
// no root.
std::string LocalAppDataRoot() {
  if (const char* root = std::getenv("KESTRUNE_LOCALAPPDATA"); root && *root) return root;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::string();
  return std::string(home) + "/.local/share";
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  if (auto code = CFailureInjection::Take("SHGetFolderPathW")) return static_cast<HRESULT>(*code);
  // The create flag is masked out first, so the folder matches with or without it.
  if (!path || (folder & ~CSIDL_FLAG_CREATE) != CSIDL_LOCAL_APPDATA) return E_INVALIDARG;
  const std::string root = LocalAppDataRoot();
  if (root.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  if (folder & CSIDL_FLAG_CREATE) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  const std::wstring wide = Utf8ToWideText(root);
  // Equality fails too, since the NUL needs a place: the longest path that fits has MAX_PATH - 1
  // characters.
  if (wide.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::wmemcpy(path, wide.c_str(), wide.size() + 1);
  return S_OK;
}

}  // namespace Platform
