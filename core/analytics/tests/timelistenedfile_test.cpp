/*
 * Checks how the listening-time file is saved, read back and kept within its bounds, using real
 * files below a temporary local application data folder. Saving drops the oldest records to
 * respect the bounds, while loading refuses a file that breaks them, so both directions are tried
 * with input just over each limit. Some tests write the file themselves, since Save would not
 * produce such contents.
 */
#include "core/analytics/timelistenedfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/analytics/payload.h"
#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Analytics {
namespace {

namespace fs = std::filesystem;

class TimeListenedFileTest : public ::testing::Test {
 protected:
  // Declared before path_, which is built from it; members are initialized in the order of their
  // declaration.
  Platform::CScopedLocalAppData root_;
  const fs::path path_ = root_.path() / "Plugin" / "TimeListened";
};

TEST_F(TimeListenedFileTest, SavedEncryptedAndReadBack) {
  TimeListenedFile file;
  file.Events = {R"({"TotalTime":60,"CalibrationProfile":"a.ksproj"})", R"({"TotalTime":5})"};
  file.LastDeliveryTime = 1700000000;
  file.FirstAudioPlaybackTimestamp = 1600000000;
  file.Save(path_);  // the folder is made

  // The raw bytes are decrypted here without Load, which fixes the stored form itself: the records
  // appear as they were given, and the members come in this order.
  std::ifstream stream(path_, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const auto plain = DecryptPayload(bytes);
  EXPECT_EQ(std::string(plain.begin(), plain.end()),
            R"({"Events":[{"TotalTime":60,"CalibrationProfile":"a.ksproj"},{"TotalTime":5}],)"
            R"("LastDeliveryTime":1700000000,"FirstAudioPlaybackTimestamp":1600000000})");

  const TimeListenedFile loaded = TimeListenedFile::Load(path_);
  EXPECT_EQ(loaded.Events, file.Events);
  EXPECT_EQ(loaded.LastDeliveryTime, 1700000000u);
  EXPECT_EQ(loaded.FirstAudioPlaybackTimestamp, 1600000000u);
}

TEST_F(TimeListenedFileTest, MissingOrEmptyFilesAreEmptyRecordsAndDamagedOnesThrow) {
  // Neither the file nor its folder exists yet; further down the file exists but has no bytes.
  // Both count as a record without any data.
  EXPECT_TRUE(TimeListenedFile::Load(path_).Events.empty());
  fs::create_directories(path_.parent_path());
  std::ofstream(path_).close();
  EXPECT_EQ(TimeListenedFile::Load(path_).LastDeliveryTime, 0u);
  // The first 16 bytes pass for the initialization vector. The remaining 36 are no multiple of the
  // 16-byte cipher block, so decryption fails.
  std::ofstream(path_, std::ios::binary) << "sixteen byte iv.and something that is no cipher text";
  EXPECT_THROW(TimeListenedFile::Load(path_), CException);
  // Grown to one byte over the limit, the smallest size that has to be refused.
  fs::resize_file(path_, TimeListenedFile::MaxFileBytes + 1);
  try {
    TimeListenedFile::Load(path_);
    ADD_FAILURE() << "an oversized file was read";
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();  // refused before reading
  }
}

// Records are only ever added to the file; what grows beyond its bounds loses its oldest records, not all.
TEST_F(TimeListenedFileTest, ASaveKeepsTheFileWithinWhatReadsBack) {
  std::vector<std::string> many;
  // The records are numbered, so the comparison below shows that the two dropped ones are the
  // first two and not just any.
  for (size_t i = 0; i < TimeListenedFile::MaxRecords + 2; ++i) many.push_back(R"({"TotalTime":)" + std::to_string(i) + "}");
  std::vector<std::string> large;
  for (char c : {'a', 'b', 'c'})
    large.push_back(R"({"CalibrationProfile":")" + std::string(TimeListenedFile::MaxTextBytes / 3, c) + R"("})");
  struct Case {
    const char* name;
    std::vector<std::string> events;
    size_t dropped;
  };
  const Case cases[] = {{"more records than the bound", many, 2}, {"a text beyond its bound", large, 1}};
  for (const Case& c : cases) {
    TimeListenedFile file;
    file.Events = c.events;
    file.LastDeliveryTime = 1700000000;
    const std::string log = Testing::LoggedBy(3, [&] { file.Save(path_); });
    EXPECT_NE(log.find(std::to_string(c.dropped) + " oldest records dropped"), std::string::npos) << c.name << log;
    const TimeListenedFile loaded = TimeListenedFile::Load(path_);
    // What remains has to be the tail of the original list in its old order, and the other members
    // are untouched by the dropping.
    EXPECT_EQ(loaded.Events, std::vector<std::string>(c.events.begin() + static_cast<std::ptrdiff_t>(c.dropped), c.events.end()))
        << c.name;
    EXPECT_EQ(loaded.LastDeliveryTime, 1700000000u) << c.name;
  }
}

// Small files whose text would grow into gigabytes of records in the host.
TEST_F(TimeListenedFileTest, FilesThatInflateBeyondTheBoundsAreRefused) {
  // One record is there from the start and the loop adds MaxRecords more, which makes one too
  // many.
  std::string manyRecords = R"({"Events":[{})";
  for (size_t i = 0; i < TimeListenedFile::MaxRecords; ++i) manyRecords += ",{}";
  manyRecords += "]}";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The spaces alone fill the text bound, and the characters around them exceed it, so the
  // decompressor stops before any JSON is parsed. The second text is small enough to be
  // decompressed and parsed, and is refused for its record count.
  const Case cases[] = {
      {"text beyond its bound", R"({"Events":[],)" + std::string(TimeListenedFile::MaxTextBytes, ' ') + "}",
       "ZLib::Decompress failed"},
      {"more records than the bound", manyRecords, "listening records"},
  };
  fs::create_directories(path_.parent_path());
  for (const Case& c : cases) {
    const std::vector<uint8_t> payload = EncryptPayload(std::vector<uint8_t>(c.text.begin(), c.text.end()));
    // Repetitive text compresses very well. This makes sure the file is far below the size limit,
    // so that the refusal cannot come from the check of the file's size.
    ASSERT_LT(payload.size(), TimeListenedFile::MaxFileBytes / 16) << c.name;
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()),
                                                 static_cast<std::streamsize>(payload.size()));
    try {
      TimeListenedFile::Load(path_);
      ADD_FAILURE() << c.name << ": read";
    } catch (const CException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace Kestrune::Analytics
