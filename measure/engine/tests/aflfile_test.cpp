/*
 * Checks how curve files are read, in plain text and encrypted, and how the resulting records turn
 * into curves and back. The fixture supplies a scratch folder; tests write files there with Write
 * or WriteEncrypted and read them with ReadAflFile, or pass text straight to ParseAflFileText
 * where no file is needed. Failures are compared by message pattern and error kind, so a changed
 * wording breaks tests here. Further tests bound the time, memory and file size that large input
 * may take.
 */
#include "measure/engine/aflfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

#include "core/shared/tests/expectexception.h"
#include "platform/crypto/microphonekey.h"
#include "platform/win32/scopedenvironmentvariable.h"

namespace {

namespace fs = std::filesystem;
using Kestrune::ExpectException;
using Kestrune::Literal;
using Kestrune::UnexpectedError;
using Points = std::vector<SAflPoint>;

// The folder name holds the process id, so test programs running at once do not share files. Each
// test gets a fresh folder and removes it with its content, which lets tests reuse file names.
class AflFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Write(const std::string& name, const std::string& content) const {
    const fs::path path = folder_ / name;
    // Binary mode keeps line ends as given. The temporary stream closes at the end of the
    // statement, so the content is in the file before the path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  // The text behind a random initialisation vector, encrypted with `key`.
  fs::path WriteEncrypted(const std::string& name, const std::string& text, const Kestrune::Cryptography::AesKey128& key) const {
    // The vector is constant, so the same text and key give the same file. Its 16 bytes go in
    // front of the cipher text, where the reader expects them.
    const Kestrune::Cryptography::AesIv iv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<uint8_t> cipher = Kestrune::Cryptography::CAesCbcCipher(key, iv).Encrypt(text.data(), text.size());
    return Write(name, std::string(iv.begin(), iv.end()) + std::string(cipher.begin(), cipher.end()));
  }

  const fs::path folder_ = fs::temp_directory_path() / ("aflfile_test_" + std::to_string(getpid()));
};

// A field of /proc/self/status, in bytes.
size_t StatusBytes(const char* field) {
  // `field` includes the colon. The kernel gives the size in kB: "VmRSS:" followed by 1234 kB
  // returns 1234 * 1024 = 1263616. A field that is not there gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field) + 1)) * 1024;
  }
  return 0;
}

// How far the process's resident memory rose above its level at the start while `call` ran; none where the
// system does not let the peak be reset.
std::optional<size_t> PeakMemoryGrowth(const std::function<void()>& call) {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5" << std::flush;  // the peak starts again from the current level
  // The flush above makes a refused write show here, before anything is measured.
  if (!clear) return std::nullopt;
  const size_t before = StatusBytes("VmRSS:");
  call();
  const size_t peak = StatusBytes("VmHWM:");
  // The sizes are unsigned, so a peak below the start would wrap round to a huge growth without
  // this check.
  return peak > before ? peak - before : 0;
}

const std::string kMicrophone =
    "#Name Mic 1\n#Transfer -3,5\n#Delay 0.25\n#AbsoluteValue\n* comment\n# another comment\n"
    "20.0 -1.5 0.1\n1000.0 0.0 0.0\n20000.0 2.5 -0.1\n";

TEST_F(AflFileTest, TextFileHeadersAndRows) {
  const SAflFile file = ReadAflFile(Write("mic.txt", kMicrophone));
  EXPECT_EQ(file.Name, " Mic 1");  // the blank after the prefix stays
  // Numeric headers are parsed and written again with six decimals, the decimal comma of "-3,5"
  // becoming a point. A header without a value, such as AbsoluteValue, reads as "true".
  EXPECT_EQ(file.Header.at("Transfer"), "-3.500000");
  EXPECT_EQ(file.Header.at("Delay"), "0.250000");
  EXPECT_EQ(file.Header.at("AbsoluteValue"), "true");
  EXPECT_EQ(file.Points, (Points{{20.0, -1.5, 0.1}, {1000.0, 0.0, 0.0}, {20000.0, 2.5, -0.1}}));
  EXPECT_EQ(file.CurveType, 0);
  EXPECT_EQ(file.Data, nullptr);
  EXPECT_TRUE(file.Id.empty());
}

TEST_F(AflFileTest, ParserCases) {
  struct Case {
    const char* what;
    std::string text;
    Points points;
  };
  const Points two = {{100.0, 1.0, 0.0}, {200.0, 2.0, 0.0}};
  // The meaning of a comma depends on the row: with a decimal point present, as in "100.5, -2.1",
  // it separates values; in "100\t  1,0" it is the decimal sign and the row splits only at a tab
  // and two blanks. "150 7" has neither, so it is no row and `two` still matches. Most cases
  // expect the same two points, so that a row wrongly taken or lost shows at once.
  const Case cases[] = {
      {"Unix line ends", "100.0 1.0\n200.0 2.0\n", two},
      {"Windows line ends", "100.0 1.0\r\n200.0 2.0\r\n", two},
      {"carriage returns only", "100.0 1.0\r200.0 2.0", two},
      {"comma and blank", "100.5, -2.1\n200.0,2.0,\n", {{100.5, -2.1, 0.0}, {200.0, 2.0, 0.0}}},
      {"tabs and blanks", "  100.0\t1.0\t0.5 \n200.0   2.0 0.25\n", {{100.0, 1.0, 0.5}, {200.0, 2.0, 0.25}}},
      {"signs, a single value and a leading point are not rows", "-20.0 3.0\n5\n.5 1.0\n+1.0 2.0\n100.0 1.0\n200.0 2.0\n", two},
      {"a row at 0 Hz is dropped", "0.0 1.0 0.0\n100.0 1.0 0.0\n200.0 2.0 0.0\n", two},
      {"columns beyond the third are ignored", "100.0 1.0 0 9\n200.0 2.0 0 9\n", two},
      {"rows without a point split at a tab and two blanks", "100\t  1,0\n200\t   2\n150 7\n", two},
      {"a byte-order mark hides the first line's header", "\xEF\xBB\xBF#Name Lost\n100.0 1.0\n200.0 2.0\n", two},
      {"a number with trailing text", "100.0 1.0dB\n200.0 2.0x\n", two},
  };
  for (const Case& c : cases) {
    SAflFile file;
    ASSERT_NO_THROW(file = ParseAflFileText(c.text)) << c.what;
    EXPECT_EQ(file.Points, c.points) << c.what;
    // This also shows that "#Name Lost" behind the byte-order mark was not read as a header.
    EXPECT_TRUE(file.Name.empty()) << c.what;
  }
  // Text after the number is dropped, and a repeated header keeps its last value.
  EXPECT_EQ(ParseAflFileText("#Transfer 2.25 dB\n1.0 0.0\n2.0 0.0").Header.at("Transfer"), "2.250000");
  EXPECT_EQ(ParseAflFileText("#Transfer 1\n#Transfer 2\n1.0 0.0\n2.0 0.0").Header.at("Transfer"), "2.000000");
}

TEST_F(AflFileTest, ParserErrors) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  // The first row fixes the column count even when its 0 Hz point is then dropped, so "0.0 1.0
  // 0.0" makes the later two-column rows fail. After dropping, one point is too few; the parser
  // needs two.
  const Case cases[] = {
      {"three columns, then two", "100.0 1.0 0.0\n200.0 2.0\n", "Unsupported file format"},
      {"a 0 Hz row still fixes the columns", "0.0 1.0 0.0\n100.0 1.0\n200.0 2.0\n", "Unsupported file format"},
      {"one valid row", "0.0 1.0 0.0\n100.0 1.0 0.0\n", "Could not parse file"},
      {"nothing", "", "Could not parse file"},
      {"only headers", "#Name x\n#Delay 1\n", "Could not parse file"},
  };
  for (const Case& c : cases) ExpectException([&] { ParseAflFileText(c.text); }, c.message, UnexpectedError);
  // Numbers that cannot be read fail with the standard library's errors; NaN and infinity among them.
  const std::pair<const char*, const char*> numbers[] = {
      {"100.0 abc\n200.0 2.0\n", "invalid stod argument"},  {"#Transfer\n1.0 0.0\n2.0 0.0\n", "invalid stod argument"},
      {"100.0 nan\n200.0 2.0\n", "invalid stod argument"},  {"1.0 0.0\n2.0 0.0\n#Delay -nan", "invalid stod argument"},
      {"100.0 1e999\n200.0 2.0\n", "stod argument out of range"}, {"100.0 inf\n200.0 2.0\n", "stod argument out of range"},
      {"100.0 1.0\n200.0 2.0 -infinity\n", "stod argument out of range"},
  };
  for (const auto& [text, message] : numbers) {
    // std::invalid_argument and std::out_of_range both derive from std::logic_error, so one
    // handler serves both. NaN counts as unreadable, infinity as out of range, just like 1e999.
    try {
      ParseAflFileText(text);
      ADD_FAILURE() << "no exception: " << text;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), message) << text;
    }
  }
}

TEST_F(AflFileTest, FormByExtension) {
  const auto key = Kestrune::Platform::GetMicrophoneKey();
  ASSERT_TRUE(key);
  const SAflFile decrypted = ReadAflFile(WriteEncrypted("mic.ksmic", kMicrophone, *key));
  EXPECT_EQ(decrypted.Points, ReadAflFile(Write("mic.txt", kMicrophone)).Points);
  EXPECT_EQ(decrypted.Name, " Mic 1");
  // Only the exact extension decrypts: mic.KSMIC is text.
  EXPECT_EQ(ReadAflFile(Write("mic.KSMIC", kMicrophone)).Points.size(), 3u);
}

TEST_F(AflFileTest, FileEncryptedByAStandardToolWithTheBuiltInKey) {
  // Made with: openssl enc -aes-128-cbc -K <the built-in key> -iv 000102...0F, the vector in front.
  const SAflFile file = ReadAflFile(fs::path(KESTRUNE_ENGINE_TEST_DATA) / "mic.ksmic");
  EXPECT_EQ(file.Name, " Mic 1");
  EXPECT_EQ(file.Points, (Points{{20.0, -1.5, 0.1}, {1000.0, 0.0, 0.0}, {20000.0, 2.5, -0.1}}));
}

TEST_F(AflFileTest, EncryptedFileErrors) {
  const auto key = *Kestrune::Platform::GetMicrophoneKey();
  // Ten bytes cannot even hold the 16-byte vector; such short files, the empty one included, are
  // refused with this message.
  ExpectException([&] { ReadAflFile(Write("short.ksmic", std::string(10, 'x'))); }, "Encrypted data too large",
                  UnexpectedError);
  ExpectException([&] { ReadAflFile(Write("empty.ksmic", "")); }, "Encrypted data too large", UnexpectedError);
  Kestrune::Cryptography::AesKey128 other = key;
  other[0] ^= 0x5A;
  // A wrong key nearly always leaves broken padding, which the decryption reports. Now and then
  // the garbage happens to end in valid padding and goes on to the parser, which finds no rows;
  // the pattern therefore accepts either message.
  ExpectException([&] { ReadAflFile(WriteEncrypted("other.ksmic", kMicrophone, other)); },
                  "BCryptDecrypt\\(\\) failed with 0x[0-9A-F]+|Could not parse file", UnexpectedError);
  // The 20 bytes after the vector are no multiple of the 16-byte block, so decryption itself
  // fails, whatever the key.
  ExpectException([&] { ReadAflFile(Write("odd.ksmic", std::string(16 + 20, 'x'))); },
                  "BCryptDecrypt\\(\\) failed with 0x[0-9A-F]+", UnexpectedError);
  const fs::path missing = folder_ / "missing.ksmic";
  ExpectException([&] { ReadAflFile(missing); }, Literal("_wstat(\"" + missing.string() + "\", ...) failed with 2"),
                  UnexpectedError);
}

// A named pipe or a folder is no calibration file: refused at once, not waited on.
TEST_F(AflFileTest, EncryptedFormNeedsARegularFile) {
  const fs::path pipe = folder_ / "pipe.ksmic";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path folder = folder_ / "folder.ksmic";
  fs::create_directory(folder);
  for (const fs::path& path : {pipe, folder}) {
    // Opening a pipe for reading blocks until a writer comes. The read runs on its own thread, so
    // that a reader which does wait is reported after 30 seconds instead of hanging the program.
    auto read = std::async(std::launch::async, [&] {
      try {
        ReadAflFile(path);
      } catch (const Kestrune::CException& e) {
        return std::string(e.what()) + " (" + std::to_string(e.GetErrorKind()) + ")";
      }
      return std::string("no exception");
    });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the read of " << path << " waits for a writer";
      // Opening the pipe for writing and closing it releases the blocked read; without it, get()
      // below would wait for ever.
      std::ofstream{path};  // the writer it waits for
    }
    EXPECT_EQ(read.get(), "File " + path.string() + " does not exist or is not a regular file (1)");
  }
}

TEST_F(AflFileTest, KeyIsASettingNeverShownInErrors) {
  const Kestrune::Cryptography::AesKey128 key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const fs::path path = WriteEncrypted("custom.ksmic", kMicrophone, key);
  {
    // The digits may be of either case, as the upper-case FF at the end shows. The block limits
    // the setting to these two checks.
    Platform::CScopedEnvironmentVariable setting("KESTRUNE_MICROPHONE_KEY", "00112233445566778899aabbccddeeFF");
    EXPECT_EQ(Kestrune::Platform::GetMicrophoneKey(), key);
    EXPECT_EQ(ReadAflFile(path).Points.size(), 3u);
  }
  // Too short, not hexadecimal, and one byte too long. Each yields no key instead of falling back
  // to the built-in one, and the error names the setting without repeating its value.
  for (const char* malformed : {"0011", "00112233445566778899aabbccddeeXX", "00112233445566778899aabbccddeeff00"}) {
    Platform::CScopedEnvironmentVariable setting("KESTRUNE_MICROPHONE_KEY", malformed);
    EXPECT_FALSE(Kestrune::Platform::GetMicrophoneKey()) << malformed;
    ExpectException([&] { ReadAflFile(path); }, "KESTRUNE_MICROPHONE_KEY is not 32 hexadecimal digits",
                    UnexpectedError);
  }
  Platform::CScopedEnvironmentVariable unset("KESTRUNE_MICROPHONE_KEY", nullptr);
  EXPECT_NE(Kestrune::Platform::GetMicrophoneKey(), key);  // the built-in default
}

TEST_F(AflFileTest, TextFileErrors) {
  const fs::path missing = folder_ / "missing.txt";
  ExpectException([&] { ReadAflFile(missing); },
                  Literal("File " + missing.string() + " does not exist or is not a regular file"), Kestrune::FileNotFound);
  ExpectException([&] { ReadAflFile(folder_); }, ".* does not exist or is not a regular file", Kestrune::FileNotFound);
}

TEST_F(AflFileTest, LargeFilesStayBounded) {
  // Two million rows parse in one pass.
  std::string rows;
  rows.reserve(2'000'000 * 9);
  // Each row is 8 bytes, so the file has 16000000 bytes, well below the 64 MiB limit. Work growing
  // with the square of the rows would miss the time limit by far.
  for (int k = 0; k < 2'000'000; ++k) rows += "1.0 2.0\n";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadAflFile(Write("rows.txt", rows)).Points.size(), 2'000'000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // A header of megabytes is kept as it is.
  EXPECT_EQ(ParseAflFileText("#Name " + std::string(4 << 20, 'n') + "\n1.0 0.0\n2.0 0.0").Name.size(), (4u << 20) + 1);
  // Beyond 64 MiB nothing is read (both forms); the file is sparse, so the test writes nothing.
  for (const char* name : {"huge.txt", "huge.ksmic"}) {
    const fs::path huge = Write(name, "");
    // 64u << 20 is 67108864, so the file is one byte over the limit. Both forms must refuse it by
    // its size.
    fs::resize_file(huge, (64u << 20) + 1);
    ExpectException([&] { ReadAflFile(huge); }, Literal("File " + huge.string() + " is too large"), UnexpectedError);
  }
}

// Rows of millions of values take no memory beyond the text: only the first three values are kept.
TEST_F(AflFileTest, WideRowsTakeNoMemory) {
  std::string wide;
  for (const char* frequency : {"1.0", "2.0"}) {
    wide += frequency;
    // The point in "1.0" makes the commas separators, so each row has 1000001 values in 2000004
    // bytes. Kept as doubles, both rows would take about 16 MB, four times the text's size, which
    // is the limit below.
    for (int k = 0; k < 1'000'000; ++k) wide += ",3";
    wide += "\n";
  }
  SAflFile file;
  const std::optional<size_t> growth = PeakMemoryGrowth([&] { file = ParseAflFileText(wide); });
  EXPECT_EQ(file.Points, (Points{{1.0, 3.0, 3.0}, {2.0, 3.0, 3.0}}));
  // The points are compared before this skip, so the parsing is checked even where the memory
  // cannot be measured.
  if (!growth) GTEST_SKIP() << "the peak of the resident memory cannot be reset here";
  EXPECT_LT(*growth, wide.size());
}

TEST_F(AflFileTest, HeaderValuesAndParameterNames) {
  const char* names[] = {"Transfer", "Delay",        "Frequency", "FrameType",         "Filename",
                         "InterpolationType", "EndCondition", "Channel", "SoundPressureLevel"};
  // The position in the table is the enumerator's value, so inserting or reordering enumerators
  // breaks this. 9 and -1 below are the nearest values outside.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(GetCommonCurveParameterName(static_cast<CCommonCurveParameter>(k)), names[k]);
  for (const int bad : {9, -1})
    ExpectException([&] { GetCommonCurveParameterName(static_cast<CCommonCurveParameter>(bad)); },
                    "Invalid CCommonCurveParameter value " + std::to_string(bad), UnexpectedError);
  SAflFile file;
  EXPECT_EQ(file.GetHeaderValue(CCommonCurveParameter::Channel, -2.5), -2.5);
  EXPECT_EQ(file.GetHeaderText(CCommonCurveParameter::Channel, "none"), "none");
  file.SetHeaderValue(CCommonCurveParameter::SoundPressureLevel, -3.5);
  EXPECT_EQ(file.Header.at("SoundPressureLevel"), "-3.500000");
  EXPECT_EQ(file.GetHeaderValue(CCommonCurveParameter::SoundPressureLevel, 0.0), -3.5);
  // Leading blanks and trailing text are accepted, as std::stod does. The default serves only a
  // missing header: one that is present but unreadable throws.
  file.Header["Channel"] = "  7 left";
  EXPECT_EQ(file.GetHeaderValue(CCommonCurveParameter::Channel, 0.0), 7.0);
  file.Header["Channel"] = "left";
  EXPECT_THROW(file.GetHeaderValue(CCommonCurveParameter::Channel, 0.0), std::invalid_argument);
}

TEST_F(AflFileTest, PointSetsFromAndToRecords) {
  SAflFile file = ParseAflFileText("#Transfer 1.5\n#Delay 0.5\n1000.0 6.0 0.2\n100.0 0.0 0.1\n10000.0 -6.0 0.4\n");
  const auto own = CreateAflDataFromFile(file);
  EXPECT_EQ(own->GetDescription().Frequencies, (std::vector<double>{100.0, 1000.0, 10000.0}));
  EXPECT_EQ(own->GetPoints().front(), (SAflPoint{100.0, 0.0, 0.1}));
  EXPECT_EQ(own->GetTransferAndDelay(), std::make_pair(1.5, 0.5));
  const SAflDataDescription grid = CreateCustomFrequencyCollection({10.0, 10000.0 * std::sqrt(10.0)});
  struct Case {
    const char* interpolation;
    const char* endCondition;
    double low, high;  // responses at 10 Hz (a decade below) and half a decade above
  };
  // The curve rises 6 per decade at its lower end and falls 12 at its upper. Linear ends give 0 -
  // 6 = -6 a decade below and -6 - 6 = -12 half a decade above. Roll-off is 18 per octave, about
  // 59.8 per decade, hence about -59.8 and -35.9. Both targets lie outside the points, so the end
  // condition decides the results, and an unknown word leaves the Linear default.
  const Case cases[] = {
      {"", "", -6.0, -12.0},                // read files: linear, Linear ends
      {"Linear", "Zero", -6.0, -12.0},      // "Zero" is not the word "Zer"
      {"Cubic", "Zer", 0.0, 0.0},
      {"Cubic", "Flat", 0.0, -6.0},
      {"cubic", "RollOff", -18.0 / std::log10(2.0), -6.0 - 9.0 / std::log10(2.0)},
  };
  // The headers stay in the shared `file` from one case to the next. Only the first case leaves
  // them unset; each later one replaces both.
  for (const Case& c : cases) {
    if (*c.interpolation) file.Header["InterpolationType"] = c.interpolation;
    if (*c.endCondition) file.Header["EndCondition"] = c.endCondition;
    const auto data = CreateAflDataFromFile(file, grid);
    EXPECT_TRUE(IsSameGrid(data->GetDescription(), grid));
    EXPECT_NEAR(data->GetPoints()[0].Response, c.low, 1e-9) << c.interpolation << " " << c.endCondition;
    EXPECT_NEAR(data->GetPoints()[1].Response, c.high, 1e-9) << c.interpolation << " " << c.endCondition;
    EXPECT_EQ(data->GetTransferAndDelay(), std::make_pair(1.5, 0.5));
  }

  const std::shared_ptr<CIAflData> data =
      CreateAflData({{20.0, 1.0, 0.0}, {30.0, 2.0, 0.0}}, CreateDefaultFrequencyCollection(), -3.5, 0.125);
  // The record takes over the two points as they are, although the description has 355
  // frequencies; under "Frequency" it stores just the name of that grid.
  const SAflFile record = CreateAflFileFromData(data, "Measurement", 8);
  EXPECT_EQ(record.Name, "Measurement");
  EXPECT_EQ(record.CurveType, 8);
  EXPECT_EQ(record.Points, data->GetPoints());
  EXPECT_EQ(record.Header, (std::map<std::string, std::string>{
                               {"Transfer", "-3.500000"}, {"Delay", "0.125000"}, {"Frequency", "LOG_355_20_22000"}}));
  // Compares pointers: the record shares the given curve and does not hold a copy.
  EXPECT_EQ(record.Data, data);
}

}  // namespace
