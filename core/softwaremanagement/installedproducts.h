#pragma once

#include <string>
#include <vector>

namespace Kestrune::SoftwareManagement {

// The built-in product descriptors {upgrade code, bitness}, in their order (one listed twice, one empty).
struct ProductDescriptor {
  const char* upgradeCode;
  int bitness;
};
const std::vector<ProductDescriptor>& GetProductDescriptors();

struct InstalledProduct {
  std::string productCode;
  std::string installLocation;
  std::string productName;
  std::string version;      // "VersionString"
  std::string upgradeCode;  // the descriptor's
  int bitness;              // the descriptor's
};

// For each descriptor in order, every installed product related to its upgrade code with its version,
// install location and product name (a missing property reads as empty). A descriptor repeated is looked
// up once and an empty code not at all, so no product is reported twice. A failed look-up gives no
// products for that descriptor.
std::vector<InstalledProduct> GetInstalledProducts();

// The product codes related to the upgrade code; empty when none or the look-up fails.
std::vector<std::string> GetRelatedProducts(const char* upgradeCode);

}  // namespace Kestrune::SoftwareManagement
