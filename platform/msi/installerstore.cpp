/*
 * Keeps a list of products in a JSON file and changes it by reading the whole list, editing it in
 * memory and writing the whole list back. Install and Remove both start with Read and stop on its
 * error, so Write gets a list that was parsed and checked in full. No list is held between calls:
 * the file is the state, and a store object carries just its path.
 */
#include "platform/msi/installerstore.h"

#include <cwctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/msi/msi.h"
#include "platform/win32/knownfolders.h"
#include "platform/win32/stringconversion.h"

namespace Platform {

CInstallerStore CInstallerStore::ForLocalAppData() {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) path[0] = L'\0';
  return CInstallerStore(std::filesystem::path(WideToUtf8Text(path)) / "Kestrune" / "Installer" / "products.json");
}

bool CInstallerStore::IsBracedGuid(const std::wstring& text) {
  if (text.size() != kProductCodeLength || text.front() != L'{' || text.back() != L'}') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // The dashes close groups of 8, 4, 4 and 4 digits, and the first digit is at index 1: 1 + 8 =
    // 9, then 14, 19 and 24. Twelve digits and the closing brace bring the length to 38.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != L'-' : !std::iswxdigit(static_cast<wint_t>(text[i]))) return false;
  }
  return true;
}

bool CInstallerStore::SameCode(const std::wstring& a, const std::wstring& b) {
  // The sizes must be compared first, because this form of std::equal reads as many characters
  // from `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towupper(static_cast<wint_t>(x)) == std::towupper(static_cast<wint_t>(y));
         });
}

DWORD CInstallerStore::Read(std::vector<CInstalledProduct>& products) const {
  products.clear();
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return ERROR_SUCCESS;
  // Filled apart from `products`, so that an error in a later entry leaves the caller's list empty
  // and not half filled.
  std::vector<CInstalledProduct> read;
  try {
    std::ifstream in(file_, std::ios::binary);
    const auto json = nlohmann::json::parse(in);
    // at() and get() throw on a missing key or a value of the wrong type, so such entries end in
    // the same handler as broken JSON.
    for (const auto& item : json.at("products")) {
      CInstalledProduct product{Utf8ToWideText(item.at("productCode").get<std::string>()),
                                Utf8ToWideText(item.at("upgradeCode").get<std::string>()),
                                {}};
      if (!IsBracedGuid(product.productCode) || !IsBracedGuid(product.upgradeCode)) return ERROR_BAD_CONFIGURATION;
      for (const auto& [name, value] : item.at("properties").items())
        product.properties[Utf8ToWideText(name)] = Utf8ToWideText(value.get<std::string>());
      read.push_back(std::move(product));
    }
  } catch (const nlohmann::json::exception&) {
    return ERROR_BAD_CONFIGURATION;
  }
  products = std::move(read);
  return ERROR_SUCCESS;
}

DWORD CInstallerStore::Write(const std::vector<CInstalledProduct>& products) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& product : products) {
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& [name, value] : product.properties) properties[WideToUtf8Text(name)] = WideToUtf8Text(value);
    list.push_back({{"productCode", WideToUtf8Text(product.productCode)},
                    {"upgradeCode", WideToUtf8Text(product.upgradeCode)},
                    {"properties", properties}});
  }
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  const auto temporary = file_.string() + ".tmp";
  {
    // If the folder could not be created, the stream does not open and the flush below reports it.
    // The block closes the file before it is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"products", list}}.dump(2);
    if (!out.flush()) return ERROR_ACCESS_DENIED;
  }
  std::filesystem::rename(temporary, file_, ec);
  return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

DWORD CInstallerStore::Install(const CInstalledProduct& product) {
  if (!IsBracedGuid(product.productCode) || !IsBracedGuid(product.upgradeCode)) return ERROR_INVALID_PARAMETER;
  std::vector<CInstalledProduct> products;
  if (DWORD error = Read(products)) return error;
  auto it = std::find_if(products.begin(), products.end(),
                         [&](const CInstalledProduct& p) { return SameCode(p.productCode, product.productCode); });
  // A replaced product keeps its place in the order, and its old properties are dropped, not
  // merged.
  if (it != products.end())
    *it = product;
  else
    products.push_back(product);
  return Write(products);
}

DWORD CInstallerStore::Remove(const std::wstring& productCode) {
  std::vector<CInstalledProduct> products;
  if (DWORD error = Read(products)) return error;
  const auto before = products.size();
  // The code's form is not checked here: a malformed one matches no stored entry and ends in
  // ERROR_UNKNOWN_PRODUCT.
  std::erase_if(products, [&](const CInstalledProduct& p) { return SameCode(p.productCode, productCode); });
  if (products.size() == before) return ERROR_UNKNOWN_PRODUCT;
  return Write(products);
}

}  // namespace Platform
