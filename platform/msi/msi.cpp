/*
 * Answers product queries by reading the store anew on each call and searching it from the front.
 * Both functions first let failure injection supply the result, then check their arguments, then
 * pass on any error of the store. Nothing is remembered between calls, so an enumeration sees
 * changes made between two indexes.
 */
#include "platform/msi/msi.h"

#include <algorithm>
#include <cwchar>

#include "platform/msi/installerstore.h"
#include "platform/win32/failureinjection.h"

namespace Platform {

UINT MsiEnumRelatedProductsW(LPCWSTR upgradeCode, DWORD, DWORD productIndex, LPWSTR productBuffer) {
  if (auto code = CFailureInjection::Take("MsiEnumRelatedProductsW")) return *code;
  if (!upgradeCode || !productBuffer || !CInstallerStore::IsBracedGuid(upgradeCode)) return ERROR_INVALID_PARAMETER;
  std::vector<CInstalledProduct> products;
  if (DWORD error = CInstallerStore::ForLocalAppData().Read(products)) return error;
  DWORD index = 0;
  for (const auto& product : products) {
    if (!CInstallerStore::SameCode(product.upgradeCode, upgradeCode)) continue;
    // Only matching products advance the index: if the first and third products match, index 1
    // gives the third.
    if (index++ != productIndex) continue;
    const size_t length = std::min<size_t>(product.productCode.size(), kProductCodeLength);
    std::wmemcpy(productBuffer, product.productCode.c_str(), length);
    productBuffer[length] = L'\0';
    return ERROR_SUCCESS;
  }
  return ERROR_NO_MORE_ITEMS;
}

UINT MsiGetProductInfoW(LPCWSTR productCode, LPCWSTR property, LPWSTR value, LPDWORD valueLength) {
  if (auto code = CFailureInjection::Take("MsiGetProductInfoW")) return *code;
  if (!productCode || !property || (value && !valueLength) || !CInstallerStore::IsBracedGuid(productCode))
    return ERROR_INVALID_PARAMETER;
  std::vector<CInstalledProduct> products;
  if (DWORD error = CInstallerStore::ForLocalAppData().Read(products)) return error;
  for (const auto& product : products) {
    if (!CInstallerStore::SameCode(product.productCode, productCode)) continue;
    auto it = product.properties.find(property);
    if (it == product.properties.end()) return ERROR_UNKNOWN_PROPERTY;
    const std::wstring& text = it->second;
    const DWORD room = valueLength ? *valueLength : 0;
    // The length is stored before the room is judged, so a caller whose buffer is too small learns
    // the size to allocate, which is this length plus one.
    if (valueLength) *valueLength = static_cast<DWORD>(text.size());
    if (!value) return ERROR_SUCCESS;
    // The NUL needs room as well: "4.1.2" has 5 characters and does not fit in 5, but fits in 6. A
    // buffer that is too small gets the first room - 1 characters and a NUL; with no room at all
    // it is not touched.
    if (room <= text.size()) {
      if (room > 0) {
        std::wmemcpy(value, text.c_str(), room - 1);
        value[room - 1] = L'\0';
      }
      return ERROR_MORE_DATA;
    }
    std::wmemcpy(value, text.c_str(), text.size() + 1);
    return ERROR_SUCCESS;
  }
  return ERROR_UNKNOWN_PRODUCT;
}

}  // namespace Platform
