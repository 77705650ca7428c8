/*
 * Compares two texts character by character and lets the first difference decide, or the length
 * when one text is the start of the other. Results run from 1 to 3, which leaves 0 for failure;
 * subtracting CSTR_EQUAL gives the usual negative, zero or positive.
 */
#include "platform/win32/comparestring.h"

#include <cwctype>
#include <string_view>

#include "platform/win32/lasterror.h"

namespace Platform {

int CompareStringW(LCID, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength) {
  if (!a || !b || aLength < -1 || bLength < -1) return Fail(ERROR_INVALID_PARAMETER, 0);
  if (flags & ~NORM_IGNORECASE) return Fail(ERROR_INVALID_FLAGS, 0);
  const std::wstring_view x = aLength == -1 ? std::wstring_view(a) : std::wstring_view(a, static_cast<size_t>(aLength));
  const std::wstring_view y = bLength == -1 ? std::wstring_view(b) : std::wstring_view(b, static_cast<size_t>(bLength));
  const bool fold = flags & NORM_IGNORECASE;
  // Folding can reverse the order: "B" sorts before "a" as 66 < 97, but after it once folded, as
  // 98 > 97.
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const auto c = fold ? std::towlower(static_cast<wint_t>(x[i])) : static_cast<wint_t>(x[i]);
    const auto d = fold ? std::towlower(static_cast<wint_t>(y[i])) : static_cast<wint_t>(y[i]);
    if (c != d) return c < d ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  // No difference within the common length: "ab" comes before "abc".
  if (x.size() == y.size()) return CSTR_EQUAL;
  return x.size() < y.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

}  // namespace Platform
