/*
 * Tests how the host program is recognised: by the name of its executable and the product version
 * in its version resource. The tests set a simulated path and resource, then ask the free
 * functions, DawHostInfo and a new UISettings, which have to agree. Version texts are compared on
 * their own first, since the list of hosts depends on that order.
 */
#include "plugin/source/dawhostinfo.h"

#include <gtest/gtest.h>

#include "platform/win32/process.h"
#include "platform/win32/versioninfo.h"
#include "plugin/source/uisettings.h"

namespace {

using Platform::CVersionResource;
using Platform::VS_FIXEDFILEINFO;

constexpr const wchar_t* kHost = L"C:\\Program Files\\Steinberg\\Cubase 10\\Cubase10.exe";

// The running host as the simulated machine gives it: an executable path and its version resource.
class HostTest : public ::testing::Test {
 protected:
  // The simulated path and resource outlive the test object, so they are taken back here or the
  // next test would see them.
  void TearDown() override {
    Platform::SetFileVersionResource(path_, std::nullopt);
    Platform::SetExecutablePath(std::nullopt);
  }
  void Host(const std::wstring& path, std::optional<CVersionResource> resource) {
    // Resources are set for a path, so the one of the former path is removed while path_ still
    // names it. TearDown knows only the latest path.
    Platform::SetFileVersionResource(path_, std::nullopt);
    path_ = path;
    Platform::SetExecutablePath(path);
    Platform::SetFileVersionResource(path, std::move(resource));
  }
  static CVersionResource WithProductVersion(const std::wstring& version) {
    CVersionResource resource;
    // The string below is stored under the same language and code page. If the two differed, the
    // version would not be found through this translation.
    resource.translations = {{0x0409, 1200}};
    resource.strings = {{0x0409, 1200, L"ProductVersion", version}};
    return resource;
  }

  std::wstring path_ = kHost;
};

TEST(CompareVersionTexts, ComparesComponentByComponent) {
  struct Case {
    const char *a, *b;
    int expected;
  };
  const Case cases[] = {
      {"10.5.30", "10.5", 1},  {"2019.1", "2019.01", 0}, {"9.5", "10", -1},      {"", "", 0},
      {"", "0.0", 0},          {"", "1", -1},            {"1.2", "1.2.0.0", 0},  {"1.10", "1.9", 1},
      {"10.0.20.187", "10", 1}, {"4.0.0", "3.5", 1},     {"1.1.47.0", "1.1.47", 0}, {"12..1", "12.0.1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersionTexts(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the texts must turn the sign, and equal ones must stay at 0.
    EXPECT_EQ(CompareVersionTexts(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST_F(HostTest, TheTableListsHostsByExactNameAndMinimumVersion) {
  struct Case {
    const wchar_t* path;
    const wchar_t* version;
    bool listed;
  };
  // The name has to match in upper and lower case too, so cubase10.exe fails with a version that
  // suits Cubase10.exe. An unlisted name stays unlisted however high its version.
  const Case cases[] = {
      {kHost, L"10.0.20.187", true},
      {kHost, L"9.5.41", false},
      {L"C:\\Program Files\\Steinberg\\cubase10.exe", L"10.0.20.187", false},
      {L"C:\\Program Files\\PreSonus\\Studio One.exe", L"3.5.2", true},
      {L"C:\\Program Files\\Cakewalk\\Cakewalk.exe", L"2019.1", true},
      {L"C:\\Program Files\\Cakewalk\\Cakewalk.exe", L"2018.12", false},
      {L"C:\\Program Files\\Avid\\ProTools.exe", L"18", true},
      {L"C:\\Program Files\\Other\\Reaper.exe", L"99", false},
  };
  for (const Case& c : cases) {
    Host(c.path, WithProductVersion(c.version));
    EXPECT_EQ(DawHostInfo::ForRunningHost().IsListed(), c.listed) << c.path << " " << c.version;
    EXPECT_EQ(IsListedDawHost(), c.listed);
    // New settings take this default from the running host, so the host must be set before they
    // are constructed.
    EXPECT_EQ(UISettings().enableRenderBypassNotification, c.listed);
  }
  Host(kHost, std::nullopt);  // no version resource: an empty version, below every listed one
  EXPECT_EQ(GetHostProductVersion(), "");
  EXPECT_FALSE(IsListedDawHost());
  // Adding a host to the table or removing one means changing this number.
  EXPECT_EQ(DawHostInfo::GetListedHosts().size(), 16u);
}

TEST_F(HostTest, TheExecutableNameFollowsTheLastSeparator) {
  Host(kHost, std::nullopt);
  EXPECT_EQ(GetHostExecutableName(), "Cubase10.exe");
  EXPECT_EQ(GetHostExecutablePath(), "C:\\Program Files\\Steinberg\\Cubase 10\\Cubase10.exe");
  Host(L"Cubase10.exe", std::nullopt);
  EXPECT_EQ(GetHostExecutableName(), "Cubase10.exe");
  // Without a simulated path the real executable counts, which is the test program itself.
  Platform::SetExecutablePath(std::nullopt);
  EXPECT_EQ(GetHostExecutableName(), "plugin_source_tests");
}

TEST_F(HostTest, TheProductVersionComesFromThePreferredTranslation) {
  CVersionResource resource;
  // US English stands last on purpose, so it can win only by preference and not by position. Each
  // step below removes the current winner and shows the next choice.
  resource.translations = {{0x0407, 1252}, {0x0411, 932}, {0x0809, 1200}, {0x0409, 1252}};
  resource.strings = {{0x0407, 1252, L"ProductVersion", L"de"},
                      {0x0411, 932, L"ProductVersion", L"ja"},
                      {0x0809, 1200, L"ProductVersion", L"en-GB"},
                      {0x0409, 1252, L"ProductVersion", std::wstring(L"10.5.30\0\0", 9)}};
  Host(kHost, resource);
  EXPECT_EQ(GetHostProductVersion(), "10.5.30");  // US English, trailing zeros dropped
  resource.translations.pop_back();
  Host(kHost, resource);
  EXPECT_EQ(GetHostProductVersion(), "en-GB");  // any English
  resource.translations.pop_back();
  Host(kHost, resource);
  EXPECT_EQ(GetHostProductVersion(), "de");  // the first with code page 1252 or 1200
  // The string for this translation is still there, but its code page 932 is not accepted, so the
  // result is empty.
  resource.translations = {{0x0411, 932}};
  Host(kHost, resource);
  EXPECT_EQ(GetHostProductVersion(), "");  // no usable translation and no fixed part
}

TEST_F(HostTest, WithoutAStringTheFixedPartGivesTheVersionWithoutLeadingZeroParts) {
  struct Case {
    uint16_t parts[4];
    const char* expected;
  };
  const Case cases[] = {{{4, 5, 0, 1}, "4.5.0.1"}, {{0, 2, 0, 0}, "2.0.0"}, {{0, 0, 3, 1}, "3.1"},
                        {{0, 0, 0, 7}, "7"},       {{0, 0, 0, 0}, ""}};
  for (const Case& c : cases) {
    CVersionResource resource;
    resource.translations = {{0x0409, 1200}};  // a translation without the string
    VS_FIXEDFILEINFO fixed;
    // Each 32-bit half holds two parts with the earlier one in the upper 16 bits, so 4 and 5
    // become 0x00040005.
    fixed.dwProductVersionMS = uint32_t(c.parts[0]) << 16 | c.parts[1];
    fixed.dwProductVersionLS = uint32_t(c.parts[2]) << 16 | c.parts[3];
    resource.fixed = fixed;
    Host(kHost, resource);
    EXPECT_EQ(GetHostProductVersion(), c.expected);
  }
}

}  // namespace
