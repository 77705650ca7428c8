// The calibration profile record's page properties and the metadata of profile files.
#include "ambivox/configuration/calibrationprofile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ambivox/configuration/tests/configtesting.h"
#include "core/dsp/tests/eqbblobbuilder.h"
#include "core/shared/tests/expectexception.h"
#include "platform/crypto/profilekeytext.h"

using namespace AmbivoxConfigTesting;
using Kestrune::ExpectException;
using Kestrune::Literal;
using Kestrune::DSP::Testing::EqbBlobBuilder;

namespace {

// Checks calibration profiles from three sides: the properties the record shows to a page, how a
// file name is cut from a path, and what reading a profile file's metadata gives. The first two
// work on values in memory. The fixture writes real files next to the test's database and reads
// them back with ReadCalibrationProfileMetadata and a key. The file name decides the mode, the
// metadata decides the individual flag, and an unreadable file ends in an UnexpectedError.
TEST(CalibrationProfileTest, PageSeesThreeWritablePropertiesOverItsMembers) {
  auto profile = std::make_shared<CCalibrationProfile>();
  std::shared_ptr<V8::CReflection<CCalibrationProfile>> reflected = profile;
  EXPECT_EQ(reflected->shared_from_this(), reflected);  // what the page binding needs
  const V8::PropertyMap properties = reflected->GetProperties();
  ASSERT_EQ(properties.size(), 3u);
  for (const auto& [name, property] : properties) EXPECT_FALSE(property->IsReadOnly()) << name;
  auto* path = dynamic_cast<V8::CProperty<std::filesystem::path>*>(properties.at("path").get());
  auto* individual = dynamic_cast<V8::CProperty<bool>*>(properties.at("isIndividual").get());
  auto* mode = dynamic_cast<V8::CProperty<int>*>(properties.at("mode").get());
  ASSERT_TRUE(path && individual && mode);
  // Comparing addresses shows that each property is bound to the record's own member, so a write
  // through the property changes the profile itself and not a copy.
  EXPECT_EQ(path->GetVariable(), &profile->path);
  EXPECT_EQ(individual->GetVariable(), &profile->isIndividual);
  EXPECT_EQ(mode->GetVariable(), &profile->mode);
  EXPECT_TRUE(reflected->GetFunctions().empty());
}

TEST(CalibrationProfileTest, FileNames) {
  // A forward slash wins over a backslash: "a/b\c" gives "b\c", while "a\b", which has no forward
  // slash, gives "b". A path that ends in a slash has an empty name.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"a/b\\c", "b\\c"}, {"a\\b", "b"},           {"plain.kshp", "plain.kshp"},
               {"dir/", ""},       {"/x/ü.kshp", "ü.kshp"}, {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(GetPathFileName(c.path), std::filesystem::path(c.name)) << c.path;
  }
}

class ProfileMetadataTest : public ConfigTest {
 protected:
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = DatabasePath().parent_path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Returns the builder rather than bytes, so that a test can finish the same body with Plain() or
  // with Encrypted(key).
  static EqbBlobBuilder Body(const std::vector<std::pair<std::string, std::string>>& meta) {
    EqbBlobBuilder builder;
    builder.Int32(2).Record(1, 0, 0, {{100, 1, 0}}).Record(2, 0, 0, {{100, 2, 0}}).Meta(meta);
    return builder;
  }
};

TEST_F(ProfileMetadataTest, TheExtensionGivesTheModeAndAHeadphoneProfileItsFlag) {
  // The extension match is case-sensitive: "upper.KSHP" gets mode 0, and its flag stays false
  // although the metadata says "true". With ".kshp", either of the two marks sets the flag, but
  // META_IsAverage takes it away again.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> meta;
    int mode;
    bool individual;
  } cases[] = {
      {"own.kshp", {{"META_IsIndividual", "true"}}, 1, true},
      {"made.kshp", {{"META_KestruneCalibrated", "true"}}, 1, true},
      {"average.kshp", {{"META_IsIndividual", "true"}, {"META_IsAverage", "true"}}, 1, false},
      {"plain.kshp", {}, 1, false},
      {"false.kshp", {{"META_IsIndividual", "false"}}, 1, false},
      {"upper.KSHP", {{"META_IsIndividual", "true"}}, 0, false},
      {"speaker.eqb", {{"META_IsIndividual", "true"}}, 0, false},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = Write(c.name, Body(c.meta).Plain());
    const auto profile = ReadCalibrationProfileMetadata(path, Kestrune::Platform::GetProfileKeyText());
    EXPECT_EQ(profile->path, path) << c.name;
    EXPECT_EQ(profile->mode, c.mode) << c.name;
    EXPECT_EQ(profile->isIndividual, c.individual) << c.name;
  }
}

TEST_F(ProfileMetadataTest, FilesThatAreNoProfileAndTheKeyThatStaysOutOfTheLog) {
  const std::filesystem::path folder = DatabasePath().parent_path();
  // Appending an empty component makes the path end in a separator, so it has no file name and
  // fails with a message of its own.
  ExpectException([&] { ReadCalibrationProfileMetadata(folder / "missing" / "", "key"); },
                  Literal("Invalid calibration profile name"), Kestrune::UnexpectedError);
  const std::string secret = "the secret profile key";
  const std::filesystem::path sealed = Write("sealed.kshp", Body({{"META_IsIndividual", "true"}}).Encrypted(secret));
  // Reading with the right key first proves the sealed file good, so its failure below comes from
  // the key alone.
  EXPECT_TRUE(ReadCalibrationProfileMetadata(sealed, secret)->isIndividual);

  const std::filesystem::path garbage = Write("garbage.kshp", {'n', 'o', 't'});
  const std::string log = LoggedBy([&] {
    for (const std::filesystem::path& path : {folder / "missing.kshp", garbage, sealed})
      ExpectException([&] { ReadCalibrationProfileMetadata(path, "wrong " + secret); },
                      Literal("Failed to read calibration file metadata (" + path.string() + ")"),
                      Kestrune::UnexpectedError);
  });
  // The wrong key contains the secret, so this one search would find either key in the log.
  EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

}  // namespace
