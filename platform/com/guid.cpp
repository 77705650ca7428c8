#include "platform/com/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/failureinjection.h"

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

HRESULT CoCreateGuid(GUID* guid) {
  if (auto code = CFailureInjection::Take("CoCreateGuid")) return static_cast<HRESULT>(*code);
  if (!guid) return E_INVALIDARG;
  auto* bytes = reinterpret_cast<uint8_t*>(guid);
  for (size_t done = 0; done < sizeof(GUID);) {
    const ssize_t got = getrandom(bytes + done, sizeof(GUID) - done, 0);
    if (got < 0 && errno != EINTR) return E_FAIL;
    if (got > 0) done += static_cast<size_t>(got);
  }
  guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

HRESULT StringFromCLSID(REFGUID clsid, wchar_t** text) {
  if (!text) return E_INVALIDARG;
  constexpr int kLength = 39;
  *text = static_cast<wchar_t*>(std::malloc(kLength * sizeof(wchar_t)));
  if (!*text) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, kLength);
  return S_OK;
}

void CoTaskMemFree(void* memory) { std::free(memory); }

}  // namespace Platform
