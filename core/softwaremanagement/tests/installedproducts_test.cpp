#include "core/softwaremanagement/installedproducts.h"

#include <gtest/gtest.h>

#include "platform/msi/installerstore.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::SoftwareManagement {
namespace {

const wchar_t* kVst = L"{E0F63C92-18B7-4D25-A4C8-6B29D1E07F35}";
const wchar_t* kAax = L"{9B27E4A0-C3D5-4E88-B1F2-0A6C93D7E524}";
const wchar_t* kMeasure = L"{2A8E5B14-D9C3-4A61-97F0-E3B6C15D8A40}";

class Products : public ::testing::Test {
 protected:
  void Install(const wchar_t* product, const wchar_t* upgrade, const wchar_t* name) {
    ASSERT_EQ(Platform::CInstallerStore::ForLocalAppData().Install(
                  {product, upgrade, {{L"ProductName", name}, {L"VersionString", L"4.0.1"}, {L"InstallLocation", L"/opt/x"}}}),
              Platform::ERROR_SUCCESS);
  }
  Platform::CScopedLocalAppData folder_;
};

TEST_F(Products, RecordsFollowTheDescriptorOrderWithTheDescriptorsCodeAndBitness) {
  Install(L"{00000000-0000-0000-0000-000000000001}", kMeasure, L"Measure");
  Install(L"{00000000-0000-0000-0000-000000000002}", kVst, L"VST");
  Install(L"{00000000-0000-0000-0000-000000000003}", kAax, L"AAX");
  const auto records = GetInstalledProducts();
  const std::vector<std::pair<std::string, int>> expected = {
      {"AAX", 32}, {"VST", 32}, {"Measure", 64}, {"Measure", 32}};
  ASSERT_EQ(records.size(), expected.size()) << "the repeated descriptor reports its product once";
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].productName, expected[i].first);
    EXPECT_EQ(records[i].bitness, expected[i].second);
    EXPECT_EQ(records[i].version, "4.0.1");
    EXPECT_EQ(records[i].installLocation, "/opt/x");
  }
  EXPECT_EQ(records[0].productCode, "{00000000-0000-0000-0000-000000000003}");
  EXPECT_EQ(records[0].upgradeCode, "{9B27E4A0-C3D5-4E88-B1F2-0A6C93D7E524}");
}

TEST_F(Products, RelatedProductsAreEmptyWhenTheLookUpFails) {
  Install(L"{00000000-0000-0000-0000-000000000002}", kVst, L"VST");
  EXPECT_EQ(GetRelatedProducts("{E0F63C92-18B7-4D25-A4C8-6B29D1E07F35}"),
            std::vector<std::string>{"{00000000-0000-0000-0000-000000000002}"});
  EXPECT_TRUE(GetRelatedProducts("not a code").empty());
  EXPECT_TRUE(GetRelatedProducts(nullptr).empty());
  Platform::CScopedFailure failure("MsiEnumRelatedProductsW", 1610);
  EXPECT_TRUE(GetRelatedProducts("{E0F63C92-18B7-4D25-A4C8-6B29D1E07F35}").empty());
  EXPECT_TRUE(GetInstalledProducts().empty());
}

}  // namespace
}  // namespace Kestrune::SoftwareManagement
