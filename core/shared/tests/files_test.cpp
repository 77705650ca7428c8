/*
 * Runs the file helpers on real files and folders below a root that belongs to the fixture,
 * covering reading, creating, streaming, replacing and measuring files as well as non-ASCII paths.
 * Most tests prepare files with Write, call a helper and read the outcome back with Slurp, which
 * does not depend on the helpers under test. Failures are listed in tables of call or path,
 * message pattern and, where it varies, error kind. Paths inside the patterns go through Literal,
 * because their dots would otherwise match any character.
 */
#include "core/shared/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "core/shared/tests/expectexception.h"
#include "core/shared/textconversion.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/knownfolders.h"
#include "platform/win32/scopedenvironmentvariable.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/tests/support/endedprocess.h"

namespace Kestrune {
namespace {

// GoogleTest builds a new fixture object for each test, so every test has its own root_, which is
// also the folder that GetLocalAppDataPath returns.
class Files : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::string& contents) {
    const auto path = root_.path() / name;
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  static std::string Slurp(const std::filesystem::path& path) {
    std::stringstream text;
    // A missing file gives an empty string just as an empty one does, so comparing with "" would
    // not prove that the file exists.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }
  std::string Path(const std::string& name) const { return (root_.path() / name).string(); }

  Platform::CScopedLocalAppData root_;
};

TEST_F(Files, ReadFileContentsAddsOneZeroByte) {
  // The binary contents state their length of 3, since a plain literal would end at its leading
  // zero byte. The expected result is then 4 bytes, the last one being the added zero.
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {{"empty.bin", ""}, {"text.json", "{\"a\":1}"}, {"binary.bin", std::string("\0\xff\n", 3)}};
  for (const auto& c : cases) {
    const std::vector<char> data = ReadFileContents(Write(c.name, c.contents));
    ASSERT_EQ(data.size(), c.contents.size() + 1) << c.name;
    EXPECT_EQ(std::string(data.data(), c.contents.size()), c.contents);
    EXPECT_EQ(data.back(), '\0');
  }
}

TEST_F(Files, ReadFileContentsFailures) {
  Write("plain.txt", "x");
  std::filesystem::create_directory(root_.path() / "folder");
  // The kind separates a file that is absent from a path that cannot be opened: missing.txt is
  // FileNotFound, while a folder, or a path that leads through the plain file plain.txt, is
  // UnexpectedError.
  const struct {
    std::string path;
    std::string pattern;
    int kind;
  } cases[] = {
      {Path("missing.txt"), "File " + Literal(Path("missing.txt")) + " not found", FileNotFound},
      {Path("folder"), Literal("fopen_s(.., \"" + Path("folder") + "\", \"rb\") failed with 21"), UnexpectedError},
      {Path("plain.txt/inside"), Literal("fopen_s(.., \"" + Path("plain.txt/inside") + "\", \"rb\") failed with 20"),
       UnexpectedError},
      // procfs files report no size while holding bytes
      {"/proc/self/environ",
       "could not read all bytes from /proc/self/environ, end of file not reached even though all bytes were read",
       UnexpectedError},
  };
  for (const auto& c : cases) ExpectException([&] { ReadFileContents(c.path); }, c.pattern, c.kind);
}

TEST_F(Files, CFileHandlesReadAndCreate) {
  std::FILE* out = CreateBinaryFile(Path("new.bin"));
  ASSERT_NE(out, nullptr);
  std::fputs("first", out);
  std::fclose(out);
  out = CreateBinaryFile(Path("new.bin"));  // truncates
  // Shorter than the earlier text on purpose: without truncation the file would hold "2irst" and
  // the read below would return 5 bytes instead of 1.
  std::fputs("2", out);
  std::fclose(out);
  std::FILE* in = OpenFile(Path("new.bin"));
  // Zero-filled, so the single byte read is followed by a terminator for the string comparison.
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 1u);
  EXPECT_STREQ(buffer, "2");
  std::fclose(in);

  std::filesystem::create_directory(root_.path() / "folder");
  const struct {
    std::function<void()> call;
    std::string pattern;
    int kind;
  } failures[] = {
      {[&] { OpenFile(Path("missing")); }, "File " + Literal(Path("missing")) + " not found", FileNotFound},
      {[&] { CreateBinaryFile(Path("no/such/folder.bin")); },
       "File " + Literal(Path("no/such/folder.bin")) + " not found", FileNotFound},
      {[&] { CreateBinaryFile(Path("folder")); },
       Literal("fopen_s(.., \"" + Path("folder") + "\", \"wb\") failed with 21"), UnexpectedError},
      {[&] { OpenFile(Path("folder")); }, Literal("fopen_s(.., \"" + Path("folder") + "\", \"rb\") failed with 21"),
       UnexpectedError},
  };
  for (const auto& f : failures) ExpectException(f.call, f.pattern, f.kind);
}

TEST_F(Files, StreamsOpenInBothArgumentOrdersAndTruncate) {
  const auto path = Write("out.bin", "old contents");
  {
    // The block closes the stream and thereby flushes it before Slurp reads the file.
    std::ofstream a;
    OpenOutputFile(path, a);
    a << "a";
  }
  EXPECT_EQ(Slurp(path), "a");
  {
    std::ofstream b;
    OpenOutputFile(b, path);
    b << "b\n";
  }
  EXPECT_EQ(Slurp(path), "b\n");
  // The returned stream is a temporary, so it is flushed and closed at the end of the statement,
  // with no block needed.
  OpenOutputFile(path) << "c";
  EXPECT_EQ(Slurp(path), "c");
  OpenFileForWriting(path) << "d";
  EXPECT_EQ(Slurp(path), "d");
  std::ifstream in;
  OpenInputFile(path, in);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "d");
  std::ifstream returned = OpenInputFile(path);
  EXPECT_EQ(static_cast<char>(returned.get()), 'd');
}

TEST_F(Files, StreamFailures) {
  std::filesystem::create_directory(root_.path() / "folder");
  const std::string noFolder = Path("no/such/file");
  // The stream helpers sort failures differently from the FILE ones: a folder opened for reading
  // is FileNotFound here but UnexpectedError from OpenFile, and a missing parent folder when
  // writing is UnexpectedError here but FileNotFound from CreateBinaryFile.
  const struct {
    std::function<void()> call;
    std::string pattern;
    int kind;
  } failures[] = {
      {[&] { OpenInputFile(noFolder); }, "File " + Literal(noFolder) + " does not exist or is not a regular file",
       FileNotFound},
      {[&] { OpenInputFile(Path("folder")); },
       "File " + Literal(Path("folder")) + " does not exist or is not a regular file", FileNotFound},
      {[&] { OpenOutputFile(noFolder); },
       "Could not open file " + Literal(noFolder) + " for writing - No such file or directory", UnexpectedError},
      {[&] {
         std::ofstream s;
         OpenFileForWriting(s, Path("folder"));
       },
       "Could not open file " + Literal(Path("folder")) + " for writing - Is a directory", UnexpectedError},
      {[&] { GetFileSizeOnDisk(noFolder); }, Literal("_wstat(\"" + noFolder + "\", ...) failed with 2"),
       UnexpectedError},
  };
  for (const auto& f : failures) ExpectException(f.call, f.pattern, f.kind);
}

// The file holds the old text or the whole new one; a failure leaves nothing beside it.
TEST_F(Files, ReplaceFileContents) {
  // Counts the direct entries of the root only, so a temporary file left beside the target raises
  // the number.
  const auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(root_.path()), std::filesystem::directory_iterator());
  };
  const std::filesystem::path path = root_.path() / "settings \xc3\xa4.config";
  ReplaceFileContents(path, "first");
  ReplaceFileContents(path, "second, longer");
  EXPECT_EQ(Slurp(path), "second, longer");
  // Two writes leave one entry, the target itself.
  EXPECT_EQ(entries(), 1);

  // The inner folder gives the target contents, so the check after the failures can show that they
  // were left alone.
  std::filesystem::create_directories(root_.path() / "folder" / "inside");
  const struct {
    std::string path;
    std::string pattern;
  } failures[] = {
      {Path("no/such/file"), "Could not open file " + Literal(Path("no/such/file")) + " for writing - No such file or directory"},
      {Path("folder"), "Could not write file " + Literal(Path("folder")) + " - Is a directory"},
  };
  for (const auto& f : failures) ExpectException([&] { ReplaceFileContents(f.path, "text"); }, f.pattern, UnexpectedError);
  EXPECT_TRUE(std::filesystem::is_directory(root_.path() / "folder" / "inside"));
  EXPECT_EQ(Slurp(path), "second, longer");
  // The settings file and the folder; a leftover from either failed write would add to this.
  EXPECT_EQ(entries(), 2);
}

TEST_F(Files, ReplaceFileContentsRemovesWhatAKilledWriteLeft) {
  // Temporary names carry the id of the writing process, as in "usersettings.config.tmp<id>-3". An
  // id whose process has ended marks a file that nobody will finish.
  const pid_t child = Platform::EndedProcessId();
  const std::filesystem::path path = root_.path() / "usersettings.config";
  const auto stale = Write("usersettings.config.tmp" + std::to_string(child) + "-3", "half a file");
  // The parent process is still alive, so its file counts as a write in progress and must survive
  // the cleanup.
  const auto running = Write("usersettings.config.tmp" + std::to_string(getppid()) + "-3", "in progress");
  ReplaceFileContents(path, "whole");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_EQ(Slurp(path), "whole");
}

TEST_F(Files, SizeOnDiskAndLocalAppData) {
  EXPECT_EQ(GetFileSizeOnDisk(Write("sized.bin", std::string(1234, 'x'))), 1234u);
  EXPECT_EQ(GetLocalAppDataPath(), root_.path());
  // Set only after the successful lookup above, because the injected failure stays in force until
  // the end of the test.
  Platform::CScopedFailure fail("SHGetFolderPathW", 0x80070005);
  ExpectException([] { GetLocalAppDataPath(); }, "SHGetFolderPathW\\(\\) failed with 0x80070005", UnexpectedError);
}

TEST_F(Files, NonAsciiPaths) {
  // The last character lies beyond 16 bits, so it takes the surrogate pair D83C DFA7 in UTF-16 and
  // four bytes in UTF-8. A conversion that handles each 16-bit unit by itself would damage it.
  const std::string folder = Path("Messr\u00e4ume \u00e9 \U0001F3A7");
  std::filesystem::create_directory(folder);
  // Wide paths come in through WidePath, which keeps their UTF-8 bytes.
  const auto wide = [&](const std::string& name) { return WidePath(ToUtf16(folder + "/" + name)); };
  EXPECT_EQ(wide("a.bin").string(), folder + "/a.bin");

  std::fclose(CreateBinaryFile(folder + "/c.bin"));
  std::fclose(OpenFile(folder + "/c.bin"));
  OpenOutputFile(wide("s.bin")) << "stream";
  std::ofstream first;
  OpenOutputFile(first, wide("t.bin"));
  first << "t";
  // This stream is a named variable that lives on to the end of the test, so it needs an explicit
  // close before the file is read below.
  first.close();
  OpenFileForWriting(wide("u.txt")) << "text";
  EXPECT_EQ(Slurp(wide("s.bin")), "stream");
  // Building a string from the bare pointer relies on the zero byte that ReadFileContents appends.
  EXPECT_EQ(std::string(ReadFileContents(wide("t.bin")).data()), "t");
  std::string word;
  OpenInputFile(wide("u.txt")) >> word;
  EXPECT_EQ(word, "text");
  EXPECT_EQ(GetFileSizeOnDisk(wide("s.bin")), 6u);
  ExpectException([&] { OpenInputFile(wide("missing")); },
                  "File " + Literal(folder + "/missing") + " does not exist or is not a regular file", FileNotFound);

  // The variable takes precedence over the fixture's root, and its non-ASCII bytes have to come
  // back unchanged.
  Platform::CScopedEnvironmentVariable appData("KESTRUNE_LOCALAPPDATA", folder.c_str());
  EXPECT_EQ(GetLocalAppDataPath().string(), folder);
}

}  // namespace
}  // namespace Kestrune
