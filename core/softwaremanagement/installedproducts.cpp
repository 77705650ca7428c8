#include "core/softwaremanagement/installedproducts.h"

#include <algorithm>
#include <cstring>

#include "core/shared/textconversion.h"
#include "platform/msi/msi.h"

namespace Kestrune::SoftwareManagement {

namespace {

std::string ProductProperty(const std::wstring& product, const wchar_t* property) {
  Platform::DWORD length = 0;
  if (Platform::MsiGetProductInfoW(product.c_str(), property, nullptr, &length) != Platform::ERROR_SUCCESS) return {};
  std::wstring value(length + 1, L'\0');
  ++length;
  if (Platform::MsiGetProductInfoW(product.c_str(), property, value.data(), &length) != Platform::ERROR_SUCCESS)
    return {};
  value.resize(length);
  return ToUtf8(value);
}

}  // namespace

const std::vector<ProductDescriptor>& GetProductDescriptors() {
  static const std::vector<ProductDescriptor> descriptors = {
      {"{3E51C8D2-7A04-4F1B-9C36-58D0B2E47A91}", 64}, {"{9B27E4A0-C3D5-4E88-B1F2-0A6C93D7E524}", 32},
      {"{9B27E4A0-C3D5-4E88-B1F2-0A6C93D7E524}", 32}, {"", 64},
      {"{C4D19F63-5E2A-4B07-8D3E-71F5A0C9B286}", 32}, {"{5F9C24A7-E81D-4B3C-96A4-3D70E8F41B63}", 64},
      {"{E0F63C92-18B7-4D25-A4C8-6B29D1E07F35}", 32}, {"{2A8E5B14-D9C3-4A61-97F0-E3B6C15D8A40}", 64},
      {"{2A8E5B14-D9C3-4A61-97F0-E3B6C15D8A40}", 32}, {"{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F09}", 64},
      {"{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F09}", 32},
  };
  return descriptors;
}

std::vector<std::string> GetRelatedProducts(const char* upgradeCode) {
  std::vector<std::string> products;
  if (!upgradeCode) return products;
  const std::wstring code = ToUtf16(upgradeCode);
  wchar_t buffer[Platform::kProductCodeLength + 1];
  for (Platform::DWORD i = 0; Platform::MsiEnumRelatedProductsW(code.c_str(), 0, i, buffer) == Platform::ERROR_SUCCESS; ++i)
    products.push_back(ToUtf8(buffer));
  return products;
}

std::vector<InstalledProduct> GetInstalledProducts() {
  std::vector<InstalledProduct> records;
  const auto& descriptors = GetProductDescriptors();
  for (auto it = descriptors.begin(); it != descriptors.end(); ++it) {
    const bool repeated = std::any_of(descriptors.begin(), it, [&](const ProductDescriptor& earlier) {
      return std::strcmp(earlier.upgradeCode, it->upgradeCode) == 0 && earlier.bitness == it->bitness;
    });
    if (repeated || !*it->upgradeCode) continue;
    for (const auto& product : GetRelatedProducts(it->upgradeCode)) {
      const std::wstring code = ToUtf16(product);
      records.push_back(InstalledProduct{product, ProductProperty(code, L"InstallLocation"),
                                         ProductProperty(code, L"ProductName"), ProductProperty(code, L"VersionString"),
                                         it->upgradeCode, it->bitness});
    }
  }
  return records;
}

}  // namespace Kestrune::SoftwareManagement
