/*
 * Tests the product queries together with the store beneath them, in a local application-data
 * folder of the fixture's own. Products are put in through the store and read back through the
 * query functions, so each check also covers the way through the JSON file. The last test writes
 * the file by hand instead, to get contents that Install would refuse.
 */
#include "platform/msi/msi.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/msi/installerstore.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Platform {
namespace {

const wchar_t* kUpgrade = L"{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F09}";
const wchar_t* kOther = L"{2A8E5B14-D9C3-4A61-97F0-E3B6C15D8A40}";

class ProductTable : public ::testing::Test {
 protected:
  void Install(const wchar_t* product, const wchar_t* upgrade, std::map<std::wstring, std::wstring> properties = {}) {
    // A fatal assertion leaves just this helper, not the test that called it, and needs the helper
    // to return void.
    ASSERT_EQ(CInstallerStore::ForLocalAppData().Install({product, upgrade, std::move(properties)}), ERROR_SUCCESS);
  }
  std::vector<std::wstring> Related(const wchar_t* upgrade) {
    std::vector<std::wstring> codes;
    wchar_t buffer[kProductCodeLength + 1];
    // The loop ends on any result but success, so a failure looks like the end of the list. The
    // tests therefore check the exact codes with direct calls.
    for (DWORD i = 0; MsiEnumRelatedProductsW(upgrade, 0, i, buffer) == ERROR_SUCCESS; ++i) codes.push_back(buffer);
    return codes;
  }
  CScopedLocalAppData folder_;
};

TEST_F(ProductTable, RelatedProductsInInstallationOrderWithoutRegardToCase) {
  EXPECT_TRUE(Related(kUpgrade).empty());
  Install(L"{00000000-0000-0000-0000-000000000002}", kUpgrade);
  // This product with another upgrade code lies between two matching ones, so index 1 has to step
  // over it.
  Install(L"{00000000-0000-0000-0000-000000000001}", kOther);
  // The same upgrade code as kUpgrade in lower case, which must still match.
  Install(L"{00000000-0000-0000-0000-00000000000A}", L"{7d3b91e8-4c06-4f5a-8b12-d5e8a73c6f09}");
  EXPECT_EQ(Related(kUpgrade), (std::vector<std::wstring>{L"{00000000-0000-0000-0000-000000000002}",
                                                          L"{00000000-0000-0000-0000-00000000000A}"}));
  wchar_t buffer[kProductCodeLength + 1];
  // Two products match, at indexes 0 and 1, so index 2 is the first one past the end.
  EXPECT_EQ(MsiEnumRelatedProductsW(kUpgrade, 0, 2, buffer), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(MsiEnumRelatedProductsW(L"", 0, 0, buffer), ERROR_INVALID_PARAMETER);
  // The last group has 11 digits, which makes 37 characters in place of 38.
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F0}", 0, 0, buffer), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CInstallerStore::ForLocalAppData().Remove(L"{00000000-0000-0000-0000-000000000002}"), ERROR_SUCCESS);
  EXPECT_EQ(Related(kUpgrade).size(), 1u);
  EXPECT_EQ(CInstallerStore::ForLocalAppData().Remove(L"{00000000-0000-0000-0000-000000000002}"), ERROR_UNKNOWN_PRODUCT);
}

TEST_F(ProductTable, ProductInfoMeasuresCopiesAndReportsUnknowns) {
  const wchar_t* product = L"{00000000-0000-0000-0000-000000000003}";
  Install(product, kUpgrade, {{L"ProductName", L"Product Ω"}, {L"VersionString", L"4.1.2"}});
  DWORD length = 0;
  EXPECT_EQ(MsiGetProductInfoW(product, L"ProductName", nullptr, &length), ERROR_SUCCESS);
  // Seven letters, a space and the Ω make 9 wide characters. In the file's UTF-8 the Ω takes two
  // bytes, so a count of bytes would give 10.
  EXPECT_EQ(length, 9u);
  wchar_t small[4];
  length = 4;
  EXPECT_EQ(MsiGetProductInfoW(product, L"ProductName", small, &length), ERROR_MORE_DATA);
  EXPECT_EQ(length, 9u);
  // Room for 4 means three characters and the NUL.
  EXPECT_STREQ(small, L"Pro");
  wchar_t value[32];
  // The length has to be set again before each copy, because the call before left the value's
  // length, 9, in it.
  length = 32;
  EXPECT_EQ(MsiGetProductInfoW(product, L"VersionString", value, &length), ERROR_SUCCESS);
  EXPECT_STREQ(value, L"4.1.2");
  EXPECT_EQ(length, 5u);
  // The length is now 5, but the property is looked up before the room is considered, so that has
  // no effect on this result.
  EXPECT_EQ(MsiGetProductInfoW(product, L"InstallLocation", value, &length), ERROR_UNKNOWN_PROPERTY);
  EXPECT_EQ(MsiGetProductInfoW(L"{00000000-0000-0000-0000-000000000009}", L"ProductName", value, &length),
            ERROR_UNKNOWN_PRODUCT);
  EXPECT_EQ(CInstallerStore::ForLocalAppData().Install({L"not a guid", kUpgrade, {}}), ERROR_INVALID_PARAMETER);
}

TEST_F(ProductTable, DamagedStoreIsReportedAndLeftAsItIs) {
  const auto file = folder_.path() / "Kestrune" / "Installer" / "products.json";
  std::filesystem::create_directories(file.parent_path());
  const auto store = [](const std::string& productCode, const std::string& upgradeCode) {
    return "{\"products\": [{\"productCode\": \"" + productCode + "\", \"upgradeCode\": \"" + upgradeCode +
           "\", \"properties\": {}}]}";
  };
  const std::string upgrade = "{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F09}";
  // The first text is cut-off JSON. The others parse well and fail on the form of a code, the last
  // one on its upgrade code alone.
  const std::string contents[] = {
      "{\"products\": [",
      store("{00000000-0000-0000-0000-000000000003}-0123456789A", upgrade),  // longer than a buffer holds
      store("{00000000-0000}", upgrade),
      store("", upgrade),
      store("00000000-0000-0000-0000-000000000003", upgrade),
      store("{00000000-0000-0000-0000-00000000000G}", upgrade),
      store("{00000000-0000-0000-0000-000000000003}", "{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F0}"),
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    std::ofstream(file, std::ios::trunc) << content;
    wchar_t buffer[kProductCodeLength + 1];
    // The upgrade code passed in is well formed, so the error can come from the file alone.
    EXPECT_EQ(MsiEnumRelatedProductsW(kUpgrade, 0, 0, buffer), ERROR_BAD_CONFIGURATION);
    DWORD length = 0;
    EXPECT_EQ(MsiGetProductInfoW(L"{00000000-0000-0000-0000-000000000003}", L"ProductName", nullptr, &length),
              ERROR_BAD_CONFIGURATION);
    // Starts with one element to show that a failed Read empties the list it is given.
    std::vector<CInstalledProduct> products(1);
    EXPECT_EQ(CInstallerStore::ForLocalAppData().Read(products), ERROR_BAD_CONFIGURATION);
    EXPECT_TRUE(products.empty());
    // The new product is valid in itself; Install must stop at the failed read, or it would
    // replace the damaged file with a list of one.
    EXPECT_EQ(CInstallerStore::ForLocalAppData().Install({L"{00000000-0000-0000-0000-000000000004}", kUpgrade, {}}),
              ERROR_BAD_CONFIGURATION);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  }
}

}  // namespace
}  // namespace Platform
