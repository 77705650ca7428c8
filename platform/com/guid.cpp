/*
 * Converts GUIDs to and from their braced text and creates new ones. The string functions rest on
 * GuidText and GuidFromText and add the COM error codes and allocation. CoCreateGuid draws on the
 * kernel, or on a generator shared by all threads once SeedGuids has set one.
 */
#include "platform/com/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <random>

#include "platform/com/unknown.h"
#include "platform/win32/failureinjection.h"

namespace Platform {

int StringFromGUID2(REFGUID guid, wchar_t* buffer, int size) {
  // 32 digits, 4 dashes, 2 braces and the terminating zero.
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
  // 38 leaves out the terminator, which the string keeps for itself.
  return std::wstring(buffer, 38);
}

std::optional<GUID> GuidFromText(std::wstring_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 32 hex digits, dashes after digits 8, 12, 16 and 20.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return std::nullopt;
  uint8_t bytes[16];
  int digit = 0;
  for (size_t i = 1; i < 37; ++i) {
    const wchar_t c = text[i];
    // Positions count the opening brace as 0, so the dash after digit 8 is at 9. The 36 positions
    // less 4 dashes leave exactly 32 digits, which fill `bytes`.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != L'-') return std::nullopt;
      continue;
    }
    if (!std::iswxdigit(static_cast<wint_t>(c))) return std::nullopt;
    const int value = std::iswdigit(static_cast<wint_t>(c)) ? c - L'0' : (std::towlower(static_cast<wint_t>(c)) - L'a' + 10);
    // Two digits make a byte, the high half first: for "DE" the D stores 0xD0 and the E completes
    // it to 0xDE.
    if (digit % 2 == 0)
      bytes[digit / 2] = static_cast<uint8_t>(value << 4);
    else
      bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] | value);
    ++digit;
  }
  GUID guid{};
  // The text gives the first three fields most significant byte first, so DE AD BE EF becomes
  // 0xDEADBEEF whatever the host's byte order. Data4 is plain bytes in text order.
  guid.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text) {
  if (!text) return E_INVALIDARG;
  const std::wstring value = GuidText(clsid);
  auto* block = static_cast<wchar_t*>(CoTaskMemAllocFor((value.size() + 1) * sizeof(wchar_t), "StringFromCLSID"));
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
  *text = block;
  return S_OK;
}

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  // A null text counts as malformed, and `clsid` keeps its old value on failure.
  const auto guid = text ? GuidFromText(text) : std::nullopt;
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT IIDFromString(LPCWSTR text, GUID* iid) {
  const auto guid = text ? GuidFromText(text) : std::nullopt;
  if (!iid || !guid) return E_INVALIDARG;
  *iid = *guid;
  return S_OK;
}

namespace {

// The seeded sequence, once Sim::SeedGuids asked for one.
struct SeededGuids {
  std::mutex mutex;
  std::optional<std::mt19937_64> generator;
};

SeededGuids& Seeded() {
  static SeededGuids seeded;
  return seeded;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) {
  // An injected failure is taken first, even when `guid` is null.
  if (auto code = CFailureInjection::Take("CoCreateGuid")) return static_cast<HRESULT>(*code);
  if (!guid) return E_INVALIDARG;
  bool seeded = false;
  {
    auto& s = Seeded();
    std::lock_guard lock(s.mutex);
    if (s.generator) {
      // A braced list is evaluated left to right, so the two draws have a fixed order and a seed
      // gives the same GUID each time.
      const uint64_t words[2] = {(*s.generator)(), (*s.generator)()};
      std::memcpy(guid, words, sizeof *guid);
      seeded = true;
    }
  }
  auto* bytes = reinterpret_cast<uint8_t*>(guid);
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal; the loop then goes
  // on from where it stopped.
  for (size_t done = 0; !seeded && done < sizeof(GUID);) {
    const ssize_t got = getrandom(bytes + done, sizeof(GUID) - done, 0);
    if (got < 0 && errno != EINTR) return E_FAIL;
    if (got > 0) done += static_cast<size_t>(got);
  }
  // Both sources get the version and variant bits: a Data3 of 0xFFFF becomes 0x4FFF, and a first
  // Data4 byte of 0xFF becomes 0xBF.
  guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

namespace Sim {

void SeedGuids(uint64_t seed) {
  auto& s = Seeded();
  std::lock_guard lock(s.mutex);
  // Seeding again replaces the generator, so the sequence starts over.
  s.generator.emplace(seed);
}

}  // namespace Sim

}  // namespace Platform
