#include "core/softwaremanagement/applicationlauncher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/ipctesting.h"
#include "platform/msi/installerstore.h"
#include "platform/win32/clock.h"
#include "platform/win32/processobject.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::SoftwareManagement {
namespace {

class Launcher : public ::testing::Test {
 protected:
  // Installs a product at `location` (not necessarily existing).
  void Install(const wchar_t* product, const wchar_t* upgrade, const std::filesystem::path& location) {
    ASSERT_EQ(Platform::CInstallerStore::ForLocalAppData().Install(
                  {product, upgrade, {{L"InstallLocation", Platform::Utf8ToWideText(location.string())}}}),
              Platform::ERROR_SUCCESS);
  }
  void InstallMeasure(const std::filesystem::path& location) {
    Install(L"{00000000-0000-0000-0000-000000000001}", L"{2A8E5B14-D9C3-4A61-97F0-E3B6C15D8A40}", location);
  }
  Platform::CScopedLocalAppData folder_;
};

TEST_F(Launcher, ClassifiersAndTheirFailures) {
  ExpectException([] { LaunchApplication(3, ""); }, "unkown application classifier 3", UnexpectedError);
  ExpectException([] { LaunchApplication(-1, ""); }, "unkown application classifier -1", UnexpectedError);
  ExpectException([] { LaunchApplication("Editor", ""); }, "unkown application classifier Editor", UnexpectedError);
  ExpectException([] { LaunchApplication(0, ""); }, "Measure not found", FileNotFound);
  ExpectException([] { LaunchApplication("Measure", ""); }, "Measure not found", FileNotFound);
  ExpectException([] { LaunchApplication(1, ""); }, "Ambivox not found", FileNotFound);
  ExpectException([] { LaunchApplication(2, ""); }, "Plugin not found", FileNotFound);
  InstallMeasure(folder_.path() / "missing folder");
  ExpectException([] { LaunchApplication(0, ""); }, "Failed to launch Measure - error 2", UnexpectedError);
}

TEST_F(Launcher, PluginIsFoundByEitherOfItsCodesThe32BitOneFirst) {
  const wchar_t* plugin64 = L"{3E51C8D2-7A04-4F1B-9C36-58D0B2E47A91}";
  const auto working = folder_.path() / "Plugin 64";
  std::filesystem::create_directories(working);
  std::ofstream(working / "AurelayVSTPlugin4.exe") << "#!/bin/sh\n";
  std::filesystem::permissions(working / "AurelayVSTPlugin4.exe", std::filesystem::perms::owner_all);
  // A failed launch shows which location was taken: only the missing folder fails.
  Install(L"{00000000-0000-0000-0000-000000000064}", plugin64, folder_.path() / "missing 64");
  ExpectException([] { LaunchApplication(Plugin, ""); }, "Failed to launch Plugin - error 2", UnexpectedError);
  Install(L"{00000000-0000-0000-0000-000000000064}", plugin64, working);
  Install(L"{00000000-0000-0000-0000-000000000032}", L"{E0F63C92-18B7-4D25-A4C8-6B29D1E07F35}",
          folder_.path() / "missing 32");
  ExpectException([] { LaunchApplication("Plugin", ""); }, "Failed to launch Plugin - error 2", UnexpectedError);
}

TEST_F(Launcher, StartsTheProgramFromItsInstallLocationWithTheArguments) {
  const auto location = folder_.path() / "Program Files" / "Measure";
  std::filesystem::create_directories(location);
  const auto output = folder_.path() / "arguments.txt";
  const auto program = location / "Aurelay 4 Measure.exe";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.out\"\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  InstallMeasure(location);
  LaunchApplication("Measure", "--open \"a b\"");
  const auto result = location / "Aurelay 4 Measure.exe.out";
  for (int i = 0; i < 2000 && !std::filesystem::exists(result); ++i) Platform::Sleep(5);
  Platform::Sleep(20);
  std::ifstream in(result);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "--open|a b|");
}

TEST(ApplicationRunning, FoundByTheExecutableNameInTheProcessList) {
  CApplicationProcessesLock processes;
  Platform::CScopedLocalAppData folder;
  const auto program = folder.path() / "Aurelay 4 Measure.exe";
  std::filesystem::copy_file("/bin/sleep", program);
  EXPECT_FALSE(IsMeasureRunning());
  std::wstring line = L"\"" + Platform::Utf8ToWideText(program.string()) + L"\" 30";
  Platform::STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  Platform::PROCESS_INFORMATION process{};
  ASSERT_TRUE(Platform::CreateProcessW(nullptr, line.data(), nullptr, nullptr, Platform::FALSE, 0, nullptr, nullptr,
                                       &startup, &process));
  EXPECT_TRUE(IsMeasureRunning());
  EXPECT_TRUE(IsApplicationRunning(Measure));
  EXPECT_FALSE(IsApplicationRunning(Plugin)) << "the plug-in runs inside its host";
  Platform::TerminateProcess(process.hProcess, 0);
  Platform::WaitForSingleObject(process.hProcess, 10000);
  Platform::CloseHandle(process.hProcess);
  Platform::CloseHandle(process.hThread);
  EXPECT_FALSE(IsMeasureRunning());
}

}  // namespace
}  // namespace Kestrune::SoftwareManagement
