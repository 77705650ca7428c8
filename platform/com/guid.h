#pragma once

#include <cstdint>

namespace Platform {

// A globally unique identifier in its in-memory layout (16 bytes).
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;

inline constexpr GUID GUID_NULL{};

// Writes the braced upper-case text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with its terminating zero
// and returns the number of characters written, terminator included (39); returns 0 and writes nothing when
// `size` is below 39.
int StringFromGUID2(REFGUID guid, wchar_t* buffer, int size);

}  // namespace Platform
