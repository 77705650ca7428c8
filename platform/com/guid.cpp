#include "platform/com/guid.h"

#include <cstdio>
#include <cwctype>

namespace Platform {

int StringFromGUID2(REFGUID guid, wchar_t* buffer, int size) {
  constexpr int kLength = 39;
  if (buffer == nullptr || size < kLength) {
    return 0;
  }
  char text[kLength];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  for (int i = 0; i < kLength; ++i) {
    buffer[i] = static_cast<wchar_t>(text[i]);
  }
  return kLength;
}

std::wstring GuidText(REFGUID guid) {
  wchar_t buffer[39];
  StringFromGUID2(guid, buffer, 39);
  return std::wstring(buffer, 38);
}

std::optional<GUID> GuidFromText(std::wstring_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 32 hex digits, dashes after digits 8, 12, 16 and 20.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return std::nullopt;
  uint8_t bytes[16];
  int digit = 0;
  for (size_t i = 1; i < 37; ++i) {
    const wchar_t c = text[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != L'-') return std::nullopt;
      continue;
    }
    if (!std::iswxdigit(static_cast<wint_t>(c))) return std::nullopt;
    const int value = std::iswdigit(static_cast<wint_t>(c)) ? c - L'0' : (std::towlower(static_cast<wint_t>(c)) - L'a' + 10);
    if (digit % 2 == 0)
      bytes[digit / 2] = static_cast<uint8_t>(value << 4);
    else
      bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] | value);
    ++digit;
  }
  GUID guid{};
  guid.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

}  // namespace Platform
