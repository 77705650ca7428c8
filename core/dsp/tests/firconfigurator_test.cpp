/*
 * Exercises loading of calibration profiles through CFirConfigurator::LoadFile, on files built in
 * a temporary folder and on stored samples. Blobs come from EqbBlobBuilder, Project() wraps them
 * when a project container is wanted, and Write() puts them on disk; the getters are then compared
 * with the levels, delays and curves that went in. A key text has to be set before the load,
 * because decryption happens there. LoadFile answers 0 for success, -1 for a path it can't read
 * and 1 for content it can't accept.
 */
#include "core/dsp/firconfigurator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/dsp/projectheader.h"
#include "core/dsp/tests/eqbblobbuilder.h"
#include "platform/crypto/profilekeytext.h"

namespace Kestrune::DSP {
namespace {

using Testing::EqbBlobBuilder;
using Testing::ExampleBody;

class FirConfiguratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests that run in parallel processes out of one another's
    // folder. A process id can recur, so leftovers under the same name are cleared before use.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("firconfigurator_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The stream is a temporary, so the file is flushed and closed before the path is returned and a
  // reader sees all the bytes. An existing file of that name is replaced, which lets loops reuse
  // one name. Folders inside the name must already exist.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }

  // A calibration project: the header, 0x1B, then the bytes of each part with a positive size.
  static std::vector<uint8_t> Project(const std::vector<std::pair<CProjectHeaderPart, std::vector<uint8_t>>>& parts) {
    CProjectHeader header;
    header.Version = "1.0";
    for (const auto& part : parts) header.Parts.push_back(part.first);
    const std::string xml = header.ToXml();
    std::vector<uint8_t> file(xml.begin(), xml.end());
    file.push_back(0x1B);
    // The bytes are appended whatever size the header declares. Tests rely on this to state a size
    // of 0, -1 or one more than is present.
    for (const auto& part : parts) file.insert(file.end(), part.second.begin(), part.second.end());
    return file;
  }

  static int Load(CFirConfigurator& reader, const std::string& path, bool headphone = false) {
    return reader.LoadFile(path, headphone);
  }

  std::filesystem::path folder_;
};

TEST_F(FirConfiguratorTest, NewReaderIsEmpty) {
  CFirConfigurator reader;
  EXPECT_TRUE(reader.IsEmpty());
  // 100 is the neutral sensitivity; equal values on both sides mean a balance offset of 0.
  EXPECT_EQ(reader.GetLeftSensitivity(), 100.0f);
  EXPECT_EQ(reader.GetLeftBalanceOffset(), 0.0f);
  EXPECT_FALSE(reader.IsHeadphone() || reader.IsAverage() || reader.IsIndividual() || reader.IsMonoCorrection());
  EXPECT_TRUE(reader.GetKeyText().empty());
}

TEST_F(FirConfiguratorTest, ProfileStreamLoadsRecordsLevelsAndDelays) {
  CFirConfigurator reader;
  ASSERT_EQ(reader.LoadFile(Write("p.kshp", ExampleBody().Plain()), true), 0);
  EXPECT_FALSE(reader.IsEmpty());
  EXPECT_TRUE(reader.IsHeadphone());
  EXPECT_EQ(reader.GetCorrection(0).amplitude.size(), 3u);
  EXPECT_EQ(reader.GetCorrection(1).amplitude.at(1000.0f), -2.0f);
  EXPECT_TRUE(reader.GetMeasured(0).amplitude.empty());
  EXPECT_EQ(reader.GetLeftDelayMs(), 2.0f);
  EXPECT_EQ(reader.GetRightDelayMs(), 2.0f);
  EXPECT_NEAR(reader.GetLeftBalanceOffset(), 0.0f, 1e-4);
  EXPECT_NEAR(reader.GetRightBalanceOffset(), -1.5f, 1e-4);
  EXPECT_TRUE(reader.IsMonoCorrection());  // both records hold the same points
}

TEST_F(FirConfiguratorTest, EveryBlobVersionLoads) {
  EqbBlobBuilder body = ExampleBody();
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  const Case cases[] = {{"3.0.0.0", body.Plain()},
                        {"3.0.0.1 plain", body.LeadPlain()},
                        {"3.0.0.1 encrypted", body.Encrypted(Platform::GetProfileKeyText())}};
  for (const Case& c : cases) {
    CFirConfigurator reader;
    // The key is set for the plain blobs too, which shows that having one doesn't disturb an
    // unencrypted load.
    reader.SetKeyText(Platform::GetProfileKeyText());
    EXPECT_EQ(Load(reader, Write("p.eqb", c.blob)), 0) << c.name;
    EXPECT_NEAR(reader.GetRightBalanceOffset(), -1.5f, 1e-4) << c.name;
  }
}

TEST_F(FirConfiguratorTest, ResultCodesAndTheirCauses) {
  const std::vector<uint8_t> sealed = ExampleBody().Encrypted("right");
  std::vector<uint8_t> unknownType = ExampleBody().Plain();
  // Offset 12 comes after 4 tag bytes, 4 version bytes and the 4-byte record count.
  unknownType[12] = 9;  // first record's type
  EqbBlobBuilder nanLevel;
  // One record whose level is NaN. The closing Int32(0) stands where other bodies have Meta(), so
  // it is an empty metadata list.
  nanLevel.Int32(1).Record(1, std::nan(""), 0, {}).Int32(0);
  struct Case {
    const char* name;
    std::string path;
    std::string key;
    int expected;
  };
  // The files are all written while this table is built, before the first load, so every row that
  // writes needs a file name of its own. A wrong or absent key gives the same code as malformed
  // content; callers can't tell the two apart by the result.
  const Case cases[] = {
      {"empty path", "", "right", -1},
      {"missing file", (folder_ / "none.eqb").string(), "right", -1},
      {"folder", folder_.string(), "right", -1},
      {"wrong key", Write("w.eqb", sealed), "wrong", 1},
      {"no key", Write("n.eqb", sealed), "", 1},
      {"right key", Write("r.eqb", sealed), "right", 0},
      {"unknown record type", Write("t.eqb", unknownType), "", 1},
      {"NaN level", Write("l.eqb", nanLevel.Plain()), "", 1},
      {"empty file", Write("e.eqb", {}), "", 1},
      {"text file", Write("x.eqb", {'h', 'i', '\n'}), "", 1},
  };
  for (const Case& c : cases) {
    CFirConfigurator reader;
    reader.SetKeyText(c.key);
    EXPECT_EQ(Load(reader, c.path), c.expected) << c.name;
  }
}

TEST_F(FirConfiguratorTest, FailedLoadKeepsThePreviousProfile) {
  CFirConfigurator reader;
  ASSERT_EQ(Load(reader, Write("good.eqb", ExampleBody().Plain())), 0);
  // These 9 bytes hold the tag, the version and just one byte of the record count, so parsing
  // stops before any record. Headphone is passed as true here, unlike in the good load, to show
  // which state a failed call still changes.
  EXPECT_EQ(reader.LoadFile(Write("bad.eqb", {'P', 'E', 'Q', 'b', 3, 0, 0, 0, 1}), true), 1);
  EXPECT_EQ(reader.LoadFile("", true), -1);
  EXPECT_FALSE(reader.IsEmpty());
  EXPECT_EQ(reader.GetCorrection(0).amplitude.size(), 3u);
  EXPECT_NEAR(reader.GetRightBalanceOffset(), -1.5f, 1e-4);
  EXPECT_TRUE(reader.IsHeadphone());  // the flag follows every call
}

TEST_F(FirConfiguratorTest, MetaFlagsFollowFileOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> meta;
    bool average, individual, mono;
  };
  // Among the average and individual entries the later "true" wins: average then individual leaves
  // only individual set. A "false" doesn't clear what an earlier entry set, and "TRUE" doesn't
  // count as true.
  const Case cases[] = {
      {{{"META_IsAverage", "true"}, {"META_IsIndividual", "true"}}, false, true, false},
      {{{"META_KestruneCalibrated", "true"}, {"META_KestruneAverage", "true"}}, true, false, false},
      {{{"META_IsIndividual", "true"}, {"META_IsAverage", "false"}}, false, true, false},
      {{{"META_IsAverage", "TRUE"}}, false, false, false},
      {{{"META_MonoCorrection", "true"}}, false, false, true},
  };
  for (const Case& c : cases) {
    EqbBlobBuilder builder;
    // The two curves differ, 1 against 2 at 100 Hz, because equal curves would switch on mono
    // correction by themselves and hide the effect of the metadata entry.
    builder.Int32(2).Record(1, 0, 0, {{100, 1, 0}}).Record(2, 0, 0, {{100, 2, 0}}).Meta(c.meta);
    CFirConfigurator reader;
    ASSERT_EQ(Load(reader, Write("m.eqb", builder.Plain())), 0);
    EXPECT_EQ(reader.IsAverage(), c.average) << c.meta[0].first;
    EXPECT_EQ(reader.IsIndividual(), c.individual) << c.meta[0].first;
    EXPECT_EQ(reader.IsMonoCorrection(), c.mono) << c.meta[0].first;
    EXPECT_EQ(reader.GetMeta(), c.meta);
  }
}

TEST_F(FirConfiguratorTest, RecordsDuplicatesBandsAndFrame) {
  EqbBlobBuilder builder;
  // The count must match the Record() calls that follow. Arguments are type, level, delay and
  // points of frequency, amplitude and phase. Types 1 and 2 fill the left and right correction, 4
  // the right measurement, 5 the frame, 6 and 7 the left and right error bands. The second type 1
  // record is dropped whole, so level -9 and delay 9 must not show up, whereas both type 6 records
  // are kept in file order.
  builder.Int32(8)
      .Record(1, -2, 0.5, {{100, 1, 0}})
      .Record(1, -9, 9, {{100, 9, 0}})
      .Record(2, 0, -3, {{100, 2, 0}})
      .Record(4, 0, 0, {{50, -4, 0}, {500, -5, 0}})
      .Record(6, 0, 0, {{100, 3, 0}})
      .Record(6, 0, 0, {{100, -3, 0}})
      .Record(7, 0, 0, {{100, 1, 0}})
      .Record(5, 0, 0.002, {{100, 0, 0}})
      .Int32(0);
  CFirConfigurator reader;
  ASSERT_EQ(Load(reader, Write("r.eqb", builder.Plain())), 0);
  EXPECT_EQ(reader.GetCorrection(0).amplitude.at(100.0f), 1.0f);  // the first of each type wins
  EXPECT_FLOAT_EQ(reader.GetLeftDelayMs(), 0.5f);
  EXPECT_EQ(reader.GetRightDelayMs(), 0.0f);  // clamped at 0
  EXPECT_NEAR(reader.GetLeftBalanceOffset(), -2.0f, 1e-4);
  EXPECT_NEAR(reader.GetRightBalanceOffset(), 0.0f, 1e-4);
  EXPECT_TRUE(reader.GetMeasured(0).amplitude.empty());
  EXPECT_EQ(reader.GetMeasured(1).amplitude.size(), 2u);
  ASSERT_EQ(reader.GetErrorBands(0).size(), 2u);
  EXPECT_EQ(reader.GetErrorBands(0)[1].amplitude.at(100.0f), -3.0f);
  EXPECT_EQ(reader.GetErrorBands(1).size(), 1u);
  EXPECT_TRUE(reader.HasFrame());
  EXPECT_FALSE(reader.IsMonoCorrection());
}

TEST_F(FirConfiguratorTest, LargeImbalanceFallsBackToEqualSensitivities) {
  EqbBlobBuilder builder;
  // The levels lie 5 apart. The -2 of the previous test is kept as an offset, but this gap is too
  // wide, so both sides return to exactly 100 and the load still succeeds.
  builder.Int32(2).Record(1, -5, 0, {{100, 0, 0}}).Record(2, 0, 0, {{100, 1, 0}}).Int32(0);
  CFirConfigurator reader;
  ASSERT_EQ(Load(reader, Write("i.eqb", builder.Plain())), 0);
  EXPECT_EQ(reader.GetLeftSensitivity(), 100.0f);
  EXPECT_EQ(reader.GetRightSensitivity(), 100.0f);
  EXPECT_EQ(reader.GetLeftBalanceOffset(), 0.0f);
}

TEST_F(FirConfiguratorTest, BlobWithoutCurveRecordsLoadsEmpty) {
  EqbBlobBuilder builder;
  builder.Int32(1).Record(5, 0, 0, {{100, 0, 0}}).Int32(0);
  CFirConfigurator reader;
  // A result of 0 says only that the blob was well formed; whether there is a curve to apply has
  // to be asked through IsEmpty().
  EXPECT_EQ(Load(reader, Write("f.eqb", builder.Plain())), 0);
  EXPECT_TRUE(reader.IsEmpty());
  EXPECT_TRUE(reader.HasFrame());
}

TEST_F(FirConfiguratorTest, ProjectFileReadsItsEqbPart) {
  const std::vector<uint8_t> eqb = ExampleBody().Plain();
  const std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF};
  struct Case {
    const char* name;
    std::vector<std::pair<CProjectHeaderPart, std::vector<uint8_t>>> parts;
    int expected;
  };
  // The eqb part is found by adding up the positive sizes before it: after "notes" of size 4 it
  // starts 4 bytes past the 0x1B, while sizes of -1 and 0 add nothing. The declared size decides,
  // so an eqb part of size 0 or -1 fails even though its bytes are there. In the first row, the 4
  // bytes behind the blob belong to a part of size 0 and are ignored.
  const Case cases[] = {
      {"ksproj first", {{{"ksproj", -1}, {}}, {{"eqb", int32_t(eqb.size())}, eqb}, {{"tail", 0}, data}}, 0},
      {"after a sized part", {{{"notes", 4}, data}, {{"eqb", int32_t(eqb.size())}, eqb}}, 0},
      {"after an empty part", {{{"x", 0}, {}}, {{"eqb", int32_t(eqb.size())}, eqb}}, 0},
      {"no eqb part", {{{"ksproj", -1}, data}}, 1},
      {"eqb of size 0", {{{"eqb", 0}, eqb}}, 1},
      {"eqb of size -1", {{{"eqb", -1}, eqb}}, 1},
      {"eqb past the end", {{{"eqb", int32_t(eqb.size()) + 1}, eqb}}, 1},
      {"eqb part damaged", {{{"eqb", 8}, {'P', 'E', 'Q', 'b', 3, 0, 0, 0}}}, 1},
  };
  for (const Case& c : cases) {
    CFirConfigurator reader;
    EXPECT_EQ(Load(reader, Write("c.ksproj", Project(c.parts))), c.expected) << c.name;
    if (c.expected == 0) {
      EXPECT_NEAR(reader.GetRightBalanceOffset(), -1.5f, 1e-4) << c.name;
    }
  }
}

TEST_F(FirConfiguratorTest, DamagedProjectHeaderIsAFormatError) {
  const std::vector<uint8_t> eqb = ExampleBody().Plain();
  std::vector<uint8_t> good = Project({{{"eqb", int32_t(eqb.size())}, eqb}});
  std::vector<uint8_t> highByte = good;
  // Index 1 lies inside the XML header, so the blob behind the header stays intact and the failure
  // can come only from the header.
  highByte[1] = 0xC3;
  // Cut just before the first 0x1B: the XML is complete, but nothing marks its end.
  std::vector<uint8_t> noTerminator(good.begin(), std::find(good.begin(), good.end(), 0x1B));
  std::vector<uint8_t> brokenXml = {'<', 'P', 'r', 'o', 0x1B};
  brokenXml.insert(brokenXml.end(), eqb.begin(), eqb.end());
  // 200000 nested elements whose texts look like closing tags: the parser's recursion would overflow the stack.
  std::vector<uint8_t> deep;
  for (int i = 0; i < 200000; ++i) deep.insert(deep.end(), {'<', 'a', '>', '/', '>'});
  deep.push_back(0x1B);
  deep.insert(deep.end(), eqb.begin(), eqb.end());
  for (const auto& file : {highByte, noTerminator, brokenXml, deep}) {
    CFirConfigurator reader;
    EXPECT_EQ(Load(reader, Write("d.ksproj", file)), 1);
  }
}

TEST_F(FirConfiguratorTest, NonAsciiPathsLoad) {
  // Write() doesn't create folders, so this one has to exist first. The headphone sign lies beyond
  // U+FFFF and takes 4 bytes in UTF-8, the accented letters 2.
  std::filesystem::create_directory(folder_ / "Kopfh\u00f6rer \U0001F3A7");
  const std::vector<uint8_t> eqb = ExampleBody().Plain();
  const std::vector<uint8_t> project = Project({{{"eqb", int32_t(eqb.size())}, eqb}});
  for (const auto& [name, file] : {std::pair{"Profil \u00e9.kshp", eqb}, std::pair{"Projekt \u00e9.ksproj", project}}) {
    CFirConfigurator reader;
    EXPECT_EQ(Load(reader, Write(std::string("Kopfh\u00f6rer \U0001F3A7/") + name, file)), 0) << name;
    EXPECT_FALSE(reader.IsEmpty()) << name;
  }
}

TEST_F(FirConfiguratorTest, OnlyLowerCaseExtensionIsAProject) {
  const std::vector<uint8_t> eqb = ExampleBody().Plain();
  const std::vector<uint8_t> project = Project({{{"eqb", int32_t(eqb.size())}, eqb}});
  CFirConfigurator reader;
  // The extension alone picks the format; the content isn't used to correct the choice. The same
  // reader then loads twice more, so a failure leaves it usable.
  EXPECT_EQ(Load(reader, Write("a.KSPROJ", project)), 1);  // read as a profile stream
  EXPECT_EQ(Load(reader, Write("b.KSPROJ", eqb)), 0);
  EXPECT_EQ(Load(reader, Write("c.ksproj", project)), 0);
}

// Project files written by the project-file code.
TEST_F(FirConfiguratorTest, ProjectFilesOfTheProjectWriter) {
  // Four parent_path() calls climb from the test file through tests, dsp and core to the source
  // root. The source tree must therefore be present when the test runs, and moving this file
  // changes the number of steps.
  const std::filesystem::path data =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "measure" / "project" /
      "tests" / "data";
  struct Case {
    const char* name;
    int expected;
    bool measured;
  };
  const Case cases[] = {
      {"curves.ksproj", 0, true},
      {"default.ksproj", 0, false},
      {"room.ksproj", 0, false},
      {"damaged/cut-compressed-stream.ksproj", 0, true},  // the project data is never read
      {"damaged/wrong-password.ksproj", 0, false},
      {"damaged/truncated-header.ksproj", 1, false},
      {"damaged/wrong-part-sizes.ksproj", 1, false},
      {"damaged/unknown-blob-version.ksproj", 1, false},
      {"damaged/nan-record.ksproj", 1, false},
  };
  for (const Case& c : cases) {
    // Without this check, an absent sample would show up only as an unexpected -1 from the load.
    ASSERT_TRUE(std::filesystem::exists(data / c.name)) << c.name;
    CFirConfigurator reader;
    ASSERT_EQ(Load(reader, (data / c.name).string()), c.expected) << c.name;
    if (c.expected != 0) continue;
    EXPECT_FALSE(reader.IsEmpty()) << c.name;
    EXPECT_NEAR(reader.GetLeftBalanceOffset(), -1.5f, 1e-4) << c.name;
    EXPECT_NEAR(reader.GetRightBalanceOffset(), 0.0f, 1e-4) << c.name;
    EXPECT_FLOAT_EQ(reader.GetLeftDelayMs(), 3.1f) << c.name;
    EXPECT_FLOAT_EQ(reader.GetRightDelayMs(), 2.9f) << c.name;
    EXPECT_EQ(reader.GetMeasured(0).amplitude.size(), c.measured ? 3u : 0u) << c.name;
    EXPECT_EQ(reader.HasFrame(), c.measured) << c.name;
  }
}

// Profile streams kept as fuzzing seeds, the encrypted one sealed outside this code with the built-in key.
TEST_F(FirConfiguratorTest, ProfileStreamsOfTheFuzzCorpus) {
  const std::filesystem::path corpus =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "fuzz" / "corpus" /
      "firconfigurator";
  // Both samples must give the same values, so the encrypted one is checked against the plain one
  // without using the builder's own encryption.
  for (const char* name : {"meta-lead-plain.kshp", "encrypted.kshp"}) {
    CFirConfigurator reader;
    reader.SetKeyText(Platform::GetProfileKeyText());
    ASSERT_EQ(Load(reader, (corpus / name).string()), 0) << name;
    EXPECT_TRUE(reader.IsIndividual()) << name;
    EXPECT_FALSE(reader.IsAverage()) << name;
    EXPECT_TRUE(reader.IsMonoCorrection()) << name;
    EXPECT_TRUE(reader.HasFrame()) << name;
    EXPECT_EQ(reader.GetErrorBands(1).size(), 1u) << name;
    EXPECT_NEAR(reader.GetRightBalanceOffset(), -0.5f, 1e-4) << name;
  }
  CFirConfigurator wrongKey;
  wrongKey.SetKeyText("not the key");
  EXPECT_EQ(Load(wrongKey, (corpus / "encrypted.kshp").string()), 1);
}

TEST_F(FirConfiguratorTest, KeyTextIsASettingWithABuiltInDefault) {
  const std::string builtIn = Platform::GetProfileKeyText();
  EXPECT_FALSE(builtIn.empty());
  // The variable must be unset when the test starts, because builtIn is read before this line. It
  // is removed again below, since the environment is shared with later tests in the process, which
  // need the built-in key. The changed answers also show that the text isn't cached between calls.
  setenv("KESTRUNE_PROFILE_KEY", "from the setting", 1);
  EXPECT_EQ(Platform::GetProfileKeyText(), "from the setting");
  unsetenv("KESTRUNE_PROFILE_KEY");
  EXPECT_EQ(Platform::GetProfileKeyText(), builtIn);
}

}  // namespace
}  // namespace Kestrune::DSP
