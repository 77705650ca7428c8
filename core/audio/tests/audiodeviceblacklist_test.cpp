/*
 * Writes blacklist files of various shapes to a temporary path, loads them and checks the three
 * entry lists and the predicates made from them. GetPredicates gives one predicate per device
 * kind, called with a description and an id, which answers whether the device is blacklisted. An
 * id matches by exact comparison with the entries, or through extra predicates added in code.
 * Damaged files must end in a logged error and empty lists, not in an exception.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/audio/audiodevice.h"
#include "core/audio/audiodeviceblacklist.h"
#include "core/shared/logger.h"
#include "core/shared/tests/loggedby.h"
#include "core/shared/tests/patterns.h"

namespace Kestrune::Audio {
namespace {

constexpr const char* kClsid = "{A1B2C3D4-0000-1111-2222-333344445555}";

class AudioDeviceBlacklist : public ::testing::Test {
 protected:
  // Also clears up the folder one test creates, since remove deletes an empty directory as well,
  // and a path that does not exist is no error.
  ~AudioDeviceBlacklist() override { std::filesystem::remove(path); }
  CAudioDeviceBlacklist Load(const std::string& contents) {
    // The stream is a temporary, closed at the end of this statement, so the contents are on disk
    // before the constructor reads them. Binary mode keeps byte order marks and zero bytes as
    // given.
    std::ofstream(path, std::ios::binary) << contents;
    return CAudioDeviceBlacklist(path);
  }
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("audiodeviceblacklist." + std::to_string(getpid()) + ".config");
};

TEST_F(AudioDeviceBlacklist, TheThreeListsAreReadWithTheirFields) {
  // The name of the root does not matter, but the list names are case-sensitive and only the first
  // list of a name is read.
  const auto blacklist = Load(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Anything>\n"
      "  <ASIO>\n"
      "    <BlacklisteDevice><Id>" + std::string(kClsid) + "</Id><Title>Bad &amp; Co</Title><Note>hangs</Note></BlacklisteDevice>\n"
      "    <!-- a comment -->\n"
      "    <Other><Title>no id</Title></Other>\n"
      "  </ASIO>\n"
      "  <ASIO><BlacklisteDevice><Id>second list, ignored</Id></BlacklisteDevice></ASIO>\n"
      "  <wasapi><BlacklisteDevice><Id>wrong case, ignored</Id></BlacklisteDevice></wasapi>\n"
      "  <WASAPI><BlacklisteDevice><Id>{0.0.0.00000000}.{x}</Id></BlacklisteDevice></WASAPI>\n"
      "  <CoreAudio><BlacklisteDevice><Id>core</Id></BlacklisteDevice></CoreAudio>\n"
      "</Anything>");
  // Two entries, because any child element of the list counts, whatever its name: the second comes
  // from Other.
  ASSERT_EQ(blacklist.asio.entries.size(), 2u);
  EXPECT_EQ(blacklist.asio.entries[0].Id, kClsid);
  EXPECT_EQ(blacklist.asio.entries[0].Title, "Bad & Co");
  EXPECT_EQ(blacklist.asio.entries[0].Note, "hangs");
  // A missing Id reads as an empty string, so this entry matches a device whose id is empty, as
  // the third case below shows.
  EXPECT_EQ(blacklist.asio.entries[1].Id, "");
  EXPECT_EQ(blacklist.asio.entries[1].Title, "no id");
  ASSERT_EQ(blacklist.wasapi.entries.size(), 1u);
  ASSERT_EQ(blacklist.coreAudio.entries.size(), 1u);

  auto predicates = blacklist.GetPredicates();
  ASSERT_EQ(predicates.size(), 3u);
  struct Case {
    int kind;
    std::string second;
    bool blacklisted;
  };
  const Case cases[] = {
      {kAudioDeviceKindAsio, kClsid, true},
      {kAudioDeviceKindAsio, "{a1b2c3d4-0000-1111-2222-333344445555}", false},  // letter case counts
      {kAudioDeviceKindAsio, "", true},                                           // the entry without an Id
      {kAudioDeviceKindAsio, "second list, ignored", false},
      {kAudioDeviceKindWasapi, "{0.0.0.00000000}.{x}", true},
      {kAudioDeviceKindWasapi, "wrong case, ignored", false},
      {kAudioDeviceKindCoreAudio, "core", true},
      {kAudioDeviceKindCoreAudio, kClsid, false},
  };
  // The description has no influence on the entries; only the id decides. A kind without a
  // predicate would make at() throw.
  for (const auto& c : cases)
    EXPECT_EQ(predicates.at(c.kind)("any description", c.second), c.blacklisted) << c.kind << " " << c.second;
}

TEST_F(AudioDeviceBlacklist, AFieldIsTheWholeTextOfItsElement) {
  // CDATA is taken literally, so its angle brackets and ampersand stay text. A comment inside an
  // element splits the text into {A1B2 and -C3}, which must be joined again to {A1B2-C3}.
  const auto blacklist = Load(
      "<AudioDeviceBlacklist><ASIO>\n"
      "  <BlacklisteDevice><Id><![CDATA[" + std::string(kClsid) + "]]></Id><Title><![CDATA[A <b> & C]]></Title></BlacklisteDevice>\n"
      "  <BlacklisteDevice><Id>{A1B2<!-- split -->-C3}</Id></BlacklisteDevice>\n"
      "</ASIO></AudioDeviceBlacklist>");
  ASSERT_EQ(blacklist.asio.entries.size(), 2u);
  EXPECT_EQ(blacklist.asio.entries[0].Id, kClsid);
  EXPECT_EQ(blacklist.asio.entries[0].Title, "A <b> & C");
  EXPECT_EQ(blacklist.asio.entries[1].Id, "{A1B2-C3}");
  auto predicates = blacklist.GetPredicates();
  EXPECT_TRUE(predicates.at(kAudioDeviceKindAsio)("any description", kClsid));
  EXPECT_FALSE(predicates.at(kAudioDeviceKindAsio)("any description", "")) << "no entry has an empty Id";
}

TEST_F(AudioDeviceBlacklist, WithoutAFileOnlyTheExtraPredicatesAnswer) {
  // Makes sure that no file is there, even one left by an earlier process with the same id.
  std::filesystem::remove(path);
  CAudioDeviceBlacklist blacklist(path);
  EXPECT_TRUE(blacklist.asio.entries.empty());
  std::string seenFirst, seenSecond;
  blacklist.asio.predicates.push_back([&](const std::string& first, const std::string& second) {
    seenFirst = first;
    seenSecond = second;
    return first == kClsid;
  });
  auto predicates = blacklist.GetPredicates();
  EXPECT_FALSE(predicates.at(kAudioDeviceKindAsio)("Driver", "{other}"));
  EXPECT_EQ(seenFirst, "{other}") << "extra predicates get the arguments swapped";
  EXPECT_EQ(seenSecond, "Driver");
  EXPECT_TRUE(predicates.at(kAudioDeviceKindAsio)("Driver", kClsid));
  // An extra predicate answers just for the list it was added to, so the same id is not
  // blacklisted for WASAPI.
  EXPECT_FALSE(predicates.at(kAudioDeviceKindWasapi)("Driver", kClsid));

  // Each predicate keeps the list as it was when it was taken.
  blacklist.asio.predicates.push_back([](const std::string&, const std::string&) { return true; });
  blacklist.asio.entries.push_back({"{later}", "", ""});
  // Neither the new entry nor the predicate that accepts everything reaches the predicates taken
  // earlier; a fresh GetPredicates sees both.
  EXPECT_FALSE(predicates.at(kAudioDeviceKindAsio)("Driver", "{later}"));
  EXPECT_TRUE(blacklist.GetPredicates().at(kAudioDeviceKindAsio)("Driver", "{anything}"));
}

TEST_F(AudioDeviceBlacklist, ADamagedFileIsLoggedAndGivesEmptyLists) {
  using namespace std::string_literals;
  std::string deep = "<AudioDeviceBlacklist><ASIO>";
  // The elements are never closed. A parser that recursed once per level could exhaust the stack
  // here instead of reporting an error.
  for (int i = 0; i < 100000; ++i) deep += "<BlacklisteDevice>";
  struct Case {
    std::string contents;
    bool logged;
  };
  // The first case holds a complete entry before the missing end tag, yet the list must stay
  // empty: nothing read before an error is kept. An empty file or a lone byte order mark is no
  // error. The s suffix keeps the embedded zero bytes, where a plain literal would be cut at the
  // first one.
  const Case cases[] = {
      {"<AudioDeviceBlacklist><ASIO><BlacklisteDevice><Id>x</Id></BlacklisteDevice></ASIO>", true},
      {"<AudioDeviceBlacklist><ASIO id></ASIO></AudioDeviceBlacklist>", true},
      {"", false},
      {"\xEF\xBB\xBF", false},
      {deep, true},
      {"<AudioDeviceBlacklist><ASIO><BlacklisteDevice><Id>x\0</Id></BlacklisteDevice></ASIO></AudioDeviceBlacklist>"s, true},
      {"\xFF\xFE<\0A\0>\0<\0/\0A\0>\0"s, true},  // UTF-16
  };
  for (const auto& c : cases) {
    // Starts at 1 so that a load that never assigned its result could not pass as an empty list.
    size_t entries = 1;
    const std::string log = Testing::LoggedBy(LogLevel::Error, [&] { entries = Load(c.contents).asio.entries.size(); });
    EXPECT_EQ(entries, 0u) << c.contents.substr(0, 80);
    const std::string expected = "Error while deserializing audio device blacklist from " + path.string();
    EXPECT_EQ(log.find(expected) != std::string::npos, c.logged) << c.contents.substr(0, 80) << "\n" << log;
    if (c.logged) {
      EXPECT_TRUE(Testing::ContainsPattern(log, "audiodeviceblacklist\\(\\d+\\): Caught exception:\n\tXML parse error")) << log;
    }
  }
}

TEST_F(AudioDeviceBlacklist, AFolderInPlaceOfTheFileIsLoggedNotThrown) {
  // The path exists but cannot be read as a file, which is a different failure from a missing
  // file: this one is logged.
  std::filesystem::create_directory(path);
  size_t entries = 1;
  const std::string log = Testing::LoggedBy(LogLevel::Error, [&] { entries = CAudioDeviceBlacklist(path).asio.entries.size(); });
  EXPECT_EQ(entries, 0u);
  EXPECT_NE(log.find("Error while deserializing audio device blacklist"), std::string::npos) << log;
}

}  // namespace
}  // namespace Kestrune::Audio
