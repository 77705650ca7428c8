/*
 * Checks version queries against a resource that the tests register for a path with
 * SetFileVersionResource. Block() follows the usual order of calls, first the size and then the
 * data, and VerQueryValueW looks up parts within the block it returns. The tests cover a path with
 * no resource, a full resource and an empty one.
 */
#include "platform/win32/versioninfo.h"

#include <gtest/gtest.h>

#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

class VersionInfo : public ::testing::Test {
 protected:
  // Takes the resource away again, so the next test starts with a path that has none.
  void TearDown() override { SetFileVersionResource(kPath, std::nullopt); }

  std::vector<BYTE> Block() {
    // Starts at 1 so that the check below proves the call sets it to zero.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeW(kPath, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    EXPECT_TRUE(GetFileVersionInfoW(kPath, handle, size, block.data()));
    return block;
  }

  static constexpr const wchar_t* kPath = L"C:\\Program Files\\Host\\Host.exe";
};

TEST_F(VersionInfo, AFileWithoutAResourceHasNone) {
  DWORD handle = 0;
  EXPECT_EQ(GetFileVersionInfoSizeW(kPath, &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  BYTE buffer[16];
  EXPECT_FALSE(GetFileVersionInfoW(kPath, 0, sizeof buffer, buffer));
}

TEST_F(VersionInfo, TheBlockGivesTheFixedPartTranslationsAndStrings) {
  CVersionResource resource;
  VS_FIXEDFILEINFO fixed;
  // Each half holds two 16-bit numbers: 0x000A and 0x0005 are 10 and 5, and the next line's 0x001E
  // and 0x0001 are 30 and 1, so the version is 10.5.30.1.
  fixed.dwProductVersionMS = 0x000A0005;
  fixed.dwProductVersionLS = 0x001E0001;
  resource.fixed = fixed;
  resource.translations = {{0x0407, 1252}, {0x0409, 1200}};
  resource.strings = {{0x0409, 1200, L"ProductVersion", L"10.5.30"}, {0x0407, 1252, L"ProductVersion", L"10,5"}};
  SetFileVersionResource(kPath, resource);
  const std::vector<BYTE> block = Block();

  void* data = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &data, &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(data)->dwProductVersionLS, 0x001E0001u);

  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &data, &length));
  // Two translations of two 16-bit words each, language and then code page: 2 * 2 * 2 = 8 bytes.
  ASSERT_EQ(length, 8u);
  const auto* words = static_cast<const WORD*>(data);
  EXPECT_EQ(words[0], 0x0407);
  EXPECT_EQ(words[1], 1252);
  EXPECT_EQ(words[2], 0x0409);
  EXPECT_EQ(words[3], 1200);

  // The key is the language and the code page in hexadecimal: 1200 is 04B0 and 1252 is 04E4. The
  // lower-case name here and the lower-case e4 below show that case does not matter.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\productversion", &data, &length));
  EXPECT_EQ(length, 8u);  // characters, the zero included
  EXPECT_STREQ(static_cast<const wchar_t*>(data), L"10.5.30");
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040704e4\\ProductVersion", &data, &length));
  EXPECT_STREQ(static_cast<const wchar_t*>(data), L"10,5");
  // Language 0409 and code page 1252 both occur, but not as a pair.
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904e4\\ProductVersion", &data, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion", &data, &length));
}

TEST_F(VersionInfo, PartsThatAreMissingAreNotFound) {
  // An empty resource still gives a block, unlike a path without any resource; only the lookups in
  // it fail.
  SetFileVersionResource(kPath, CVersionResource{});
  const std::vector<BYTE> block = Block();
  void* data = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\", &data, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &data, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\ProductVersion", &data, &length));
  // One byte short of the size needed.
  std::vector<BYTE> small(block.size() - 1);
  EXPECT_FALSE(GetFileVersionInfoW(kPath, 0, static_cast<DWORD>(small.size()), small.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
}  // namespace Platform
