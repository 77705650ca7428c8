#pragma once

#include "platform/win32/types.h"

namespace Platform {

constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// CSIDL_LOCAL_APPDATA is $KESTRUNE_LOCALAPPDATA when set, else $XDG_DATA_HOME, else ~/.local/share.
// The path (at most MAX_PATH characters with its NUL) goes to `path`. CSIDL_FLAG_CREATE creates it.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

}  // namespace Platform
