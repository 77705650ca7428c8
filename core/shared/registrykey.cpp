#include "core/shared/registrykey.h"

#include <cstring>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/textconversion.h"

namespace Kestrune {

using namespace Platform;

std::wstring CRegistryKey::CValue::GetString() const {
  std::wstring text(std::min<size_t>(size, data.size()) / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

CRegistryKey::CRegistryKey(HKEY parent, const wchar_t* subKey, REGSAM access) {
  // The sub key goes into the message as UTF-8: the C library's "%ls" fails on non-ASCII text here.
  const LSTATUS status =
      subKey ? RegOpenKeyExW(parent, subKey, 0, access, &hkey) : static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  if (status != ERROR_SUCCESS) {
    hkey = nullptr;
    throw CException(FormatString("RegOpenKeyEx(%p,%s) failed with %d", static_cast<void*>(parent),
                                  subKey ? ToUtf8(subKey, -1).c_str() : "(null)", status),
                     UnexpectedError);
  }
  const std::wstring path(subKey);
  const auto separator = path.find_last_of(L'\\');
  name = separator == std::wstring::npos ? path : path.substr(separator + 1);
}

CRegistryKey::~CRegistryKey() {
  if (hkey) RegCloseKey(hkey);
}

CRegistryKey::CRegistryKey(CRegistryKey&& other) noexcept : name(std::move(other.name)), hkey(other.hkey) {
  other.hkey = nullptr;
}

CRegistryKey& CRegistryKey::operator=(CRegistryKey&& other) noexcept {
  if (this != &other) {
    if (hkey) RegCloseKey(hkey);
    name = std::move(other.name);
    hkey = other.hkey;
    other.hkey = nullptr;
  }
  return *this;
}

CRegistryKey::CValue CRegistryKey::QueryValue(const wchar_t* valueName) const {
  CValue value;
  LSTATUS status = RegQueryValueExW(hkey, valueName, nullptr, &value.type, nullptr, &value.size);
  if (status != ERROR_SUCCESS)
    throw CException(FormatString("RegQueryValueEx() failed with %d", status), UnexpectedError);
  value.data.resize(value.size);
  status = RegQueryValueExW(hkey, valueName, nullptr, &value.type, value.data.data(), &value.size);
  if (status != ERROR_SUCCESS)
    throw CException(FormatString("RegQueryValueEx() failed with %d", status), UnexpectedError);
  value.data.resize(value.size);
  return value;
}

std::vector<CRegistryKey> CRegistryKey::EnumSubKeys() const {
  std::vector<CRegistryKey> keys;
  for (DWORD index = 0;; ++index) {
    wchar_t subKey[256];
    DWORD length = 256;
    const LSTATUS status = RegEnumKeyExW(hkey, index, subKey, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS)
      throw CException(FormatString("RegEnumKeyEx() failed with %d", status), UnexpectedError);
    keys.emplace_back(hkey, subKey, KEY_READ);
  }
  return keys;
}

}  // namespace Kestrune
