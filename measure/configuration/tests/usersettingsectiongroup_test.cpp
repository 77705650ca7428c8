/*
 * These tests pin down how CUserSettingSectionGroup is written to disk, read back and protected
 * when a load or save fails. Most start from Chosen(), whose sections all differ from the
 * defaults, and compare either the raw bytes of the file or the members through ExpectSame. The
 * fixture roots every file in folder_, so counting that folder's entries shows whether a save left
 * something beside its target. The last two tests act on the process itself: one lowers its file
 * size limit, the other forks children and kills them while they save.
 */
#include "measure/configuration/usersettingsectiongroup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/shared/tests/patterns.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Configuration {
namespace {

namespace fs = std::filesystem;

// Compares section by section, so a failure points at the section that differs. Each section's
// defaulted operator== covers all its members.
void ExpectSame(const CUserSettingSectionGroup& a, const CUserSettingSectionGroup& b) {
  EXPECT_EQ(a.AppSetup, b.AppSetup);
  EXPECT_EQ(a.InputDeviceSetup, b.InputDeviceSetup);
  EXPECT_EQ(a.OutputDeviceSetup, b.OutputDeviceSetup);
  EXPECT_EQ(a.MicProfileSetup, b.MicProfileSetup);
  EXPECT_EQ(a.Overrides, b.Overrides);
}

// Values picked to strain the format: quotes, & and < need escaping, the names hold UTF-8 bytes,
// and both latencies exceed the largest int32_t, 2147483647. The literal is split after \x9f
// because the following e would otherwise be read as another hex digit.
CUserSettingSectionGroup Chosen() {
  CUserSettingSectionGroup settings;
  settings.AppSetup = {false, true, false, true};
  settings.InputDeviceSetup = {"{0.0.1.00000000}.{mic \"A\" & <B>}", 512, 48000, 24, false, true, 1};
  settings.OutputDeviceSetup = {"Lautsprecher (Gr\xc3\xb6\xc3\x9f" "e 'L')", 1024, 44100, 16, 2};
  settings.MicProfileSetup = {"SN-12345", -1, "C:\\Mics\\\xe2\x98\x83 mic.ksmic"};
  settings.Overrides = {4294967295u, 2147483648u};
  return settings;
}

class UserSettings : public ::testing::Test {
 protected:
  fs::path Path(const fs::path& name = "usersettings.config") const { return folder_.path() / name; }
  // Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
  // end of its statement, before a caller can load the path.
  fs::path Write(const std::string& text, const fs::path& name = "usersettings.config") const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  // Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an
  // empty string.
  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Counts direct entries only, so a subfolder counts as one whatever it holds.
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()));
  }

  Platform::CScopedLocalAppData folder_;
};

// One line, every attribute in its order, standard escaping, numbers as decimal digits.
TEST_F(UserSettings, SavesTheGoldenLine) {
  CUserSettingSectionGroup settings = Chosen();
  ASSERT_EQ(settings.Save(Path()), 0);
  // The quote character follows the value: the input name contains a double quote and is wrapped
  // in single quotes, while the output name contains apostrophes and keeps double quotes.
  EXPECT_EQ(Read(Path()),
            "<configuration><UserSettings>"
            "<AppSetup IsFirstRun=\"false\" UseMetricSystem=\"true\" HideTips=\"false\" QuickMode=\"true\"/>"
            "<InputDeviceSetup DeviceName='{0.0.1.00000000}.{mic \"A\" &amp; &lt;B&gt;}' BufferSize=\"512\" "
            "SampleRate=\"48000\" Bitrate=\"24\" IsUsingLoopback=\"false\" IsUsingSimpleMode=\"true\" MicChannel=\"1\"/>"
            "<OutputDeviceSetup DeviceName=\"Lautsprecher (Gr\xc3\xb6\xc3\x9f" "e 'L')\" BufferSize=\"1024\" "
            "SampleRate=\"44100\" Bitrate=\"16\" ChannelPair=\"2\"/>"
            "<MicProfileSetup SerialNo=\"SN-12345\" MicType=\"-1\" CustomMicPath=\"C:\\Mics\\\xe2\x98\x83 mic.ksmic\"/>"
            "<Overrides AsioInputLatency=\"4294967295\" AsioOutputLatency=\"2147483648\"/>"
            "</UserSettings></configuration>");

  // Empty texts are written as empty attributes.
  ASSERT_EQ(CUserSettingSectionGroup().Save(Path()), 0);
  EXPECT_EQ(Read(Path()),
            "<configuration><UserSettings>"
            "<AppSetup IsFirstRun=\"false\" UseMetricSystem=\"false\" HideTips=\"false\" QuickMode=\"false\"/>"
            "<InputDeviceSetup DeviceName=\"\" BufferSize=\"0\" SampleRate=\"0\" Bitrate=\"0\" IsUsingLoopback=\"false\" "
            "IsUsingSimpleMode=\"false\" MicChannel=\"0\"/>"
            "<OutputDeviceSetup DeviceName=\"\" BufferSize=\"0\" SampleRate=\"0\" Bitrate=\"0\" ChannelPair=\"0\"/>"
            "<MicProfileSetup SerialNo=\"\" MicType=\"0\" CustomMicPath=\"\"/>"
            "<Overrides AsioInputLatency=\"0\" AsioOutputLatency=\"0\"/>"
            "</UserSettings></configuration>");
  // Two saves to one path leave one entry, so the second replaced the first.
  EXPECT_EQ(FileCount(), 1u);
}

// MicType -1 and latencies of 2^31 and above read back as written, at a path with non-ASCII folders.
TEST_F(UserSettings, SavedFileReadsBack) {
  const fs::path path = Path(fs::path("Benutzer \xc3\x9c\xc3\xa4 \xe2\x98\x83") / "usersettings.config");
  // Save does not create missing parent folders; it throws, as FailedSaveKeepsTheOldFile shows.
  fs::create_directories(path.parent_path());
  ASSERT_EQ(Chosen().Save(path), 0);
  CUserSettingSectionGroup read;
  ASSERT_EQ(read.Load(path), 0);
  ExpectSame(read, Chosen());
  EXPECT_EQ(read.MicProfileSetup.MicType, -1);
  EXPECT_EQ(read.Overrides.AsioInputLatency, 4294967295u);
}

TEST_F(UserSettings, ReadingRules) {
  // Any root name; the first UserSettings and the first section of each name count; absent or unreadable
  // values stay; a negative text leaves an unsigned member.
  const fs::path path = Write(
      "\xef\xbb\xbf<settings><Other/>"
      "<UserSettings><AppSetup IsFirstRun=\"TRUE\" HideTips=\"1\" QuickMode=\"yes\"/>"
      "<InputDeviceSetup DeviceName=\"Mic\" BufferSize=\"-256\" SampleRate=\" 96000 Hz\" MicChannel=\"\"/>"
      "<InputDeviceSetup DeviceName=\"Second\"/>"
      "<MicProfileSetup MicType=\"-1\" SerialNo=\"\"/>"
      "<Overrides AsioInputLatency=\"4294967296\" AsioOutputLatency=\"12\"/></UserSettings>"
      "<UserSettings><OutputDeviceSetup ChannelPair=\"9\"/></UserSettings></settings>");
  // Starting from filled members rather than defaults tells a value that was kept from one that
  // was reset to zero.
  CUserSettingSectionGroup settings = Chosen();
  ASSERT_EQ(settings.Load(path), 0);
  CUserSettingSectionGroup expected = Chosen();
  // "TRUE" and "1" both read as true, and the absent UseMetricSystem keeps its true. "yes" is not
  // left alone like an unreadable number: it turns QuickMode from true to false.
  expected.AppSetup = {true, true, true, false};
  // BufferSize stays 512 because "-256" is refused, and MicChannel stays 1 because its text is
  // empty.
  expected.InputDeviceSetup.DeviceName = "Mic";
  // The leading space is skipped and reading stops at the first character after the digits, so "
  // 96000 Hz" gives 96000.
  expected.InputDeviceSetup.SampleRate = 96000;
  expected.MicProfileSetup.MicType = -1;
  // For a text member an empty attribute is a value, so it replaces "SN-12345".
  expected.MicProfileSetup.SerialNo = "";
  // AsioInputLatency is expected to stay 4294967295, since 4294967296 is 2^32 and does not fit.
  // ChannelPair stays 2, because the 9 sits in the second UserSettings.
  expected.Overrides.AsioOutputLatency = 12;
  ExpectSame(settings, expected);

  // An empty file, a root without UserSettings and a section under another parent all load with 0
  // and change nothing.
  for (const char* text : {"", "<configuration/>", "<configuration><Settings><AppSetup QuickMode=\"false\"/></Settings>"
                                                   "</configuration>"}) {
    CUserSettingSectionGroup unchanged = Chosen();
    EXPECT_EQ(unchanged.Load(Write(text)), 0) << text;
    ExpectSame(unchanged, Chosen());
  }
}

TEST_F(UserSettings, MalformedFileIsLoggedAndChangesNothing) {
  // AppSetup is never closed. Its QuickMode="false" comes before the error, so an unchanged
  // QuickMode shows that no member is assigned until the whole text has parsed.
  const fs::path path = Write("<configuration><UserSettings><AppSetup QuickMode=\"false\"></UserSettings>");
  CUserSettingSectionGroup settings = Chosen();
  int result = 0;
  const std::string log = Testing::LoggedBy(LogLevel::Error, [&] { result = settings.Load(path); });
  EXPECT_EQ(result, 3);
  ExpectSame(settings, Chosen());
  EXPECT_NE(log.find("Error while deserializing " + path.string() + "\n"), std::string::npos) << log;
  EXPECT_TRUE(Testing::ContainsPattern(log, R"(\] usersettingsectiongroup\(\d+\): Caught exception:\n\tXML parse )"))
      << log;

  // A missing file throws, unlike a malformed one, which is logged and returns 3.
  ExpectException([&] { settings.Load(Path("missing.config")); },
                  "File " + Literal(Path("missing.config").string()) + " does not exist or is not a regular file",
                  FileNotFound);
}

// A save that fails leaves the previous file as it was, and nothing beside it.
TEST_F(UserSettings, FailedSaveKeepsTheOldFile) {
  ASSERT_EQ(Chosen().Save(Path()), 0);
  const std::string before = Read(Path());

  // The disk refuses the new text part-way (a file size limit below the document's length).
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again
  // afterwards.
  limit.rlim_cur = 64;
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which gives
  // the "File too large" text.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Stays in place if Save does not throw, so the comparison below then fails. The checks wait
  // until the limit is lifted, because it applies to every file this process writes.
  std::string message = "no failure";
  try {
    CUserSettingSectionGroup().Save(Path());
  } catch (const CException& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Restored after the limit, so no write can meet the low limit while the signal is deadly again.
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(message, "Could not write file " + Path().string() + " - File too large");
  EXPECT_EQ(Read(Path()), before);
  EXPECT_EQ(FileCount(), 1u);

  // A document that cannot be built (no file can hold a zero byte) is logged; nothing is written.
  CUserSettingSectionGroup unwritable = Chosen();
  // The explicit length 3 keeps the zero byte; without it the string would end after "a".
  unwritable.InputDeviceSetup.DeviceName = std::string("a\0b", 3);
  int result = 0;
  const std::string log = Testing::LoggedBy(LogLevel::Error, [&] { result = unwritable.Save(Path()); });
  EXPECT_EQ(result, 3);
  EXPECT_NE(log.find("Error while serializing " + Path().string() + "\n"), std::string::npos) << log;
  EXPECT_TRUE(Testing::ContainsPattern(log, R"(\] usersettingsectiongroup\(\d+\): Caught exception:\n\tattribute )"
                                                R"(DeviceName holds a zero byte\n)"))
      << log;
  EXPECT_EQ(Read(Path()), before);

  ExpectException([&] { Chosen().Save(Path("no/such/usersettings.config")); },
                  "Could not open file " + Literal(Path("no/such/usersettings.config").string()) +
                      " for writing - No such file or directory",
                  UnexpectedError);
  EXPECT_EQ(FileCount(), 1u);
}

// A process killed at any moment of a save leaves the old file or the new one, whole.
TEST_F(UserSettings, KillDuringSaveLeavesAWholeFile) {
  CUserSettingSectionGroup first = Chosen(), second = Chosen();
  // The two texts differ in length and content, so a truncated or mixed file equals neither.
  first.InputDeviceSetup.DeviceName = std::string(20000, 'a');  // long enough to be caught mid-write
  second.InputDeviceSetup.DeviceName = std::string(30000, 'b');
  // Both reference texts are taken before the first fork, and the file then holds the second one.
  // A child killed before its first save therefore still leaves a whole file.
  ASSERT_EQ(first.Save(Path()), 0);
  const std::string firstText = Read(Path());
  ASSERT_EQ(second.Save(Path()), 0);
  const std::string secondText = Read(Path());

  // The fixed seed repeats the same delays on every run, each from 1 ms to just under 21 ms.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        // Alternates second, first, second and so on without end. Only an exception leaves the
        // loop, and _exit then stops the child without running the destructors and exit handlers
        // it inherited from the test process.
        for (int i = 0;; ++i) (i % 2 ? first : second).Save(Path());
      } catch (...) {
      }
      ::_exit(1);
    }
    ::usleep(1000 + random() % 20000);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting reaps the child and ensures it has stopped before the file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 1 means that a save threw, so the round would prove nothing about being killed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";
    const std::string text = Read(Path());
    ASSERT_TRUE(text == firstText || text == secondText) << "round " << round << ": " << text.size() << " bytes";
  }
  CUserSettingSectionGroup read;
  EXPECT_EQ(read.Load(Path()), 0);
}

}  // namespace
}  // namespace Kestrune::Configuration
