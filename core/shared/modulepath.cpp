#include "core/shared/modulepath.h"

#include <vector>

#include "platform/win32/lasterror.h"
#include "platform/win32/process.h"

namespace Kestrune {

CModulePath::CModulePath() {
  std::vector<wchar_t> buffer(Platform::MAX_PATH);
  for (;;) {
    const Platform::DWORD length =
        Platform::GetModuleFileNameW(nullptr, buffer.data(), static_cast<Platform::DWORD>(buffer.size()));
    if (length == 0) return;  // no path known: the empty path
    if (length < buffer.size()) {
      path_.assign(buffer.data(), length);
      return;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring CModulePath::GetFileName() const {
  const auto separator = path_.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path_ : path_.substr(separator + 1);
}

}  // namespace Kestrune
