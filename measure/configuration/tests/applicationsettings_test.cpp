/*
 * Runs the start-up loading of both settings files against real folders below a temporary local
 * application-data root. The fixture builds a program folder, and Load passes it on together with
 * the live path and a callback that answers the region question. The tests then check the loaded
 * objects, the live file left on disk and the exceptions thrown.
 */
#include "measure/configuration/applicationsettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/shared/tests/expectexception.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Configuration {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KESTRUNE_CONFIGURATION_SOURCE;

// A fresh local application-data folder and an executable's folder with the shipped user settings and the
// test's audio settings.
class ApplicationSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(module_);
    // copy_file throws when the target exists, so calling SetUp again requires module_ to be
    // removed first.
    fs::copy_file(kSource / "usersettings.config", module_ / "usersettings.config");
    fs::copy_file(kSource / "tests" / "data" / "audiosettings.config", module_ / "audiosettings.config");
  }

  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
  }

  void Load(const std::function<bool()>& isImperialRegion) {
    LoadApplicationSettings(module_, GetUserSettingsPath(), isImperialRegion, audio_, user_);
  }

  // Has to be declared before module_, whose initializer uses its path; members are initialized in
  // declaration order.
  Platform::CScopedLocalAppData appData_;
  // The spaces and the two UTF-8 bytes of an accented letter make each test cover such paths too.
  const fs::path module_ = appData_.path() / "Program Files" / "Aurelay 4 Measure \xc3\xa9";
  CAudioSettingsSectionGroup audio_;
  CUserSettingSectionGroup user_;
};

TEST_F(ApplicationSettings, LiveFileLiesUnderLocalAppData) {
  EXPECT_EQ(GetUserSettingsPath(), appData_.path() / "Kestrune" / "Aurelay 4" / "Measure" / "usersettings.config");
}

// The first start copies the shipped file, chooses the unit system by the region and stores the choice.
TEST_F(ApplicationSettings, FirstRunFollowsTheRegion) {
  for (const bool imperial : {true, false}) {
    // Without this, the second pass would find the live file of the first and count as a later
    // run.
    fs::remove_all(appData_.path() / "Kestrune");
    int asked = 0;
    Load([&] {
      ++asked;
      return imperial;  // the United States: imperial
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(audio_.GetDetectionTrials(), 12u);
    EXPECT_FALSE(user_.AppSetup.IsFirstRun);
    EXPECT_EQ(user_.AppSetup.UseMetricSystem, !imperial);

    // A second object reads the file back, which shows that the choice was stored and not only set
    // in memory.
    CUserSettingSectionGroup stored;
    ASSERT_EQ(stored.Load(GetUserSettingsPath()), 0);
    EXPECT_FALSE(stored.AppSetup.IsFirstRun);
    EXPECT_EQ(stored.AppSetup.UseMetricSystem, !imperial);
  }
}

// Later starts read the live file as it is: no copy, no question about the region.
TEST_F(ApplicationSettings, LaterRunsKeepTheLiveFile) {
  CUserSettingSectionGroup live;
  live.AppSetup.UseMetricSystem = false;
  live.InputDeviceSetup.DeviceName = "USB mic";
  fs::create_directories(GetUserSettingsPath().parent_path());
  ASSERT_EQ(live.Save(GetUserSettingsPath()), 0);
  // Being called at all fails the test; the return value is there only to satisfy the signature.
  Load([]() -> bool {
    ADD_FAILURE() << "the region is asked only on the first run";
    return false;
  });
  EXPECT_FALSE(user_.AppSetup.UseMetricSystem);
  EXPECT_EQ(user_.InputDeviceSetup.DeviceName, "USB mic");
}

TEST_F(ApplicationSettings, Failures) {
  const fs::path live = GetUserSettingsPath();
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string pattern;
    int kind;
    bool liveFileAfter;  // a failed copy leaves none
  } cases[] = {
      {"folder cannot be made", [&] { Write(appData_.path() / "Kestrune", "a file, not a folder"); },
       Literal("Failed to create settings directory!"), UnexpectedError, false},
      {"no shipped file", [&] { fs::remove(module_ / "usersettings.config"); },
       Literal("Failed to copy UserSettings to corresponding dir " + live.parent_path().string() + " from " +
               (module_ / "usersettings.config").string()),
       UnexpectedError, false},
      {"audio settings damaged", [&] { Write(module_ / "audiosettings.config", "<configuration><AudioSystem>"); },
       Literal("Failed to parse Audio Settings"), UnexpectedError, true},
      {"audio settings missing", [&] { fs::remove(module_ / "audiosettings.config"); },
       "File " + Literal((module_ / "audiosettings.config").string()) + " does not exist or is not a regular file",
       FileNotFound, true},
      {"user settings damaged", [&] { Write(live, "<configuration><UserSettings>"); },
       Literal("Failed to parse User Settings"), UnexpectedError, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes the plain file that the first case puts in place of the folder.
    fs::remove_all(appData_.path() / "Kestrune");
    fs::remove_all(module_);
    // The framework calls SetUp once per test, not per row, so each case rebuilds the files by
    // hand before it damages one.
    SetUp();
    c.prepare();
    ExpectException([&] { Load([] { return false; }); }, c.pattern, c.kind);
    EXPECT_EQ(fs::exists(live), c.liveFileAfter);
  }
}

}  // namespace
}  // namespace Kestrune::Configuration
