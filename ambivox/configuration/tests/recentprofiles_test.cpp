// The recent calibration profiles.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/tests/configtesting.h"
#include "core/shared/tests/expectexception.h"

using namespace AmbivoxConfigTesting;

namespace {

// Profiles go in through Add and come back through Listed, which packs path, mode and flag into
// one string per row, so a single vector comparison checks the order as well as the values.
class RecentProfilesTest : public StoreTest {
 protected:
  // Adds a profile; the rows' times are the database's clock in milliseconds, so adds are kept apart.
  void Add(const std::string& path, int mode, bool individual = false) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    auto profile = std::make_shared<CCalibrationProfile>();
    profile->path = path;
    profile->mode = mode;
    profile->isIndividual = individual;
    config_->AddRecentCalibrationProfile(profile);
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> paths;
    // A nonzero mode gives " h", zero gives " s", and an individual profile adds " i": a.kshp with
    // mode 1 and the flag reads "a.kshp h i".
    for (const auto& profile : config_->GetRecentCalibrationProfiles())
      paths.push_back(profile->path.string() + (profile->mode ? " h" : " s") + (profile->isIndividual ? " i" : ""));
    return paths;
  }

};

TEST_F(RecentProfilesTest, SixAddsOfOneModeLeaveTheFiveNewest) {
  for (int i = 1; i <= 6; ++i) Add("room" + std::to_string(i) + ".ksproj", 0);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"room6.ksproj s", "room5.ksproj s", "room4.ksproj s",
                                                "room3.ksproj s", "room2.ksproj s"}));
}

TEST_F(RecentProfilesTest, TheNewestOfEachModeStays) {
  for (int i = 1; i <= 4; ++i) Add("speaker" + std::to_string(i) + ".ksproj", 0);
  for (int i = 1; i <= 3; ++i) Add("phones" + std::to_string(i) + ".kshp", 1);
  // Seven adds leave five rows: speaker1 and speaker2 are the oldest and drop out.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"phones3.kshp h", "phones2.kshp h", "phones1.kshp h",
                                                "speaker4.ksproj s", "speaker3.ksproj s"}));
  // By age alone phones4 to phones8 would now fill all five places. The newest row of mode 0
  // outlives them instead, so one of the newer phones rows has to go.
  for (int i = 4; i <= 8; ++i) Add("phones" + std::to_string(i) + ".kshp", 1);
  const std::vector<std::string> listed = Listed();
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed.front(), "phones8.kshp h");
  EXPECT_EQ(listed.back(), "speaker4.ksproj s");  // the only speaker profile left, and the newest
}

TEST_F(RecentProfilesTest, AddingAListedPathMovesItToTheFrontOnlyWhenFlagAndModeAgree) {
  Add("a.kshp", 1, true);
  Add("b.kshp", 1);
  Add("a.kshp", 1, true);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.kshp h i", "b.kshp h"}));
  Add("b.kshp", 0);  // another mode: the row keeps its place
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.kshp h i", "b.kshp h"}));
}

TEST_F(RecentProfilesTest, RemovingDeletesTheListedPaths) {
  Add("a.kshp", 1);
  Add("b.kshp", 1);
  Add("c.kshp", 1);
  // An empty list must delete nothing, rather than lose its condition and clear the table.
  config_->RemoveRecentCalibrationProfiles({});
  EXPECT_EQ(Listed().size(), 3u);
  config_->RemoveRecentCalibrationProfiles(
      {CCalibrationProfile::CreateFromPath("a.kshp"), CCalibrationProfile::CreateFromPath("c.kshp")});
  EXPECT_EQ(Listed(), (std::vector<std::string>{"b.kshp h"}));
  // A delete that fails is not reported as done.
  CDatabaseFile(DatabasePath())
      .Run("CREATE TRIGGER keep BEFORE DELETE ON RecentCorrectionProfiles BEGIN SELECT RAISE(ABORT, 'kept'); END");
  // The trigger aborts the delete inside SQLite, so the error has to reach the caller and the row
  // has to stay.
  Kestrune::ExpectException(
      [&] { config_->RemoveRecentCalibrationProfiles({CCalibrationProfile::CreateFromPath("b.kshp")}); },
      "Failed to remove recent calibration profiles", Kestrune::UnexpectedError);
  EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(RecentProfilesTest, StoredValuesReadBackAsTheyWereMeant) {
  // The characters beyond ASCII take two, three and four bytes in UTF-8; the last needs a
  // surrogate pair in UTF-16, so a conversion that handles single units only would damage it.
  const std::string path = "C:\\Users\\Jos\xC3\xA9\\\xE2\x82\xAC \xF0\x9F\x8E\xA7.kshp";
  Add(path, 1);
  CDatabaseFile file(DatabasePath());
  EXPECT_EQ(file.Value("SELECT hex(CAST(ProfilePath AS BLOB)) FROM RecentCorrectionProfiles"),
            file.Value("SELECT hex(CAST('" + path + "' AS BLOB))"));  // the text in the UTF-16 file
  // A stored 2 reads back as false, so not every nonzero value counts as the flag being set.
  file.Run("UPDATE RecentCorrectionProfiles SET IsIndividual = 2");
  const auto profiles = config_->GetRecentCalibrationProfiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]->path.string(), path);
  EXPECT_FALSE(profiles[0]->isIndividual);
  EXPECT_EQ(profiles[0]->mode, 1);
}

TEST(CalibrationProfileTest, ItsJsonHasPathFlagAndMode) {
  EXPECT_EQ(CCalibrationProfile().ToString(), "{\"path\":\"\",\"isIndividual\":false,\"mode\":1}");
  // The four backslashes are two in the JSON text and one in the path. The missing flag keeps its
  // default, false.
  auto profile = CCalibrationProfile::CreateFromJson("{\"path\":\"C:\\\\p\xC3\xA9.ksproj\",\"mode\":0}");
  EXPECT_EQ(profile->path.string(), "C:\\p\xC3\xA9.ksproj");
  EXPECT_EQ(profile->mode, 0);
  EXPECT_FALSE(profile->isIndividual);
  // Text that does not parse gives a default profile, not an exception.
  EXPECT_EQ(CCalibrationProfile::CreateFromJson("not json")->ToString(), CCalibrationProfile().ToString());
}

}  // namespace
