/*
 * Exercises project files from end to end: layout, round trips in the various forms, refusals,
 * replacing a file on disk and the view of the correction engine. Most tests build a project with
 * one of the helpers, write it to a folder of their own and read it into a fresh object. A file is
 * a header text, the byte 0x1B, the correction blob and then the project data, which may be
 * compressed and encrypted. The golden and damaged files in the data folder are compared with what
 * the code writes and reads now. The project password and the logger are shared by the whole
 * process, so a test that changes them has to put them back.
 */
#include "measure/project/measurementproject.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/dsp/eqbreader.h"
#include "core/dsp/firconfigurator.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "core/shared/tests/gzipofzeros.h"
#include "core/shared/textconversion.h"
#include "measure/project/curvetype.h"
#include "measure/project/projectpassword.h"

namespace Kestrune::Project {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

const fs::path kData = KESTRUNE_PROJECT_TEST_DATA;

Bytes ReadBytes(const fs::path& path) {
  // A missing file gives an empty result and no error, so tests that read stored files check for
  // emptiness first.
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

CCurve Curve(int32_t type, const char* name, CParameters parameters, std::vector<SAflPoint> points = {}) {
  CCurve curve;
  curve.CurveType = type;
  curve.Name = name;
  curve.Parameters = std::move(parameters);
  curve.Points = std::move(points);
  return curve;
}

// The project as the measurement application sets it up: a "ksproj" part and flat corrections.
CMeasurementProject DefaultProject(bool compressed, bool encrypted) {
  CMeasurementProject project;
  project.Version = "3.0.0.0";
  project.Compressed = compressed;
  project.Encrypted = encrypted;
  // A size of -1 means that the part takes what is left of the file. The blob's part is not listed
  // here: Write adds it.
  project.Parts = {{"ksproj", -1}};
  project.Project.Name = "New Project";
  project.Project.FrequencyName = "LOG_355_20_22000";
  project.Project.Curves = {Curve(CorrectionLeft, "Correction L", {{"Transfer", "-1.5"}, {"Delay", "0.0031"}}),
                            Curve(CorrectionRight, "Correction R", {{"Transfer", "0"}, {"Delay", "0.0029"}})};
  return project;
}

CMeasurementProject CurvesProject() {
  CMeasurementProject project = DefaultProject(true, false);
  const std::vector<SAflPoint> points = {{20.0, -3.5, 0.01}, {1000.0, 0.25, 0.0}, {20000.0, -12.0, -0.001}};
  project.Project.Curves.push_back(Curve(MeasurementLeft, "Left", {{"Transfer", "-20.5"}, {"Delay", "0.0031"}}, points));
  project.Project.Curves.push_back(Curve(MeasurementRight, "Right", {{"Transfer", "-19"}, {"Delay", "0.0029"}}, points));
  project.Project.Curves.push_back(Curve(Frame, "Frame", {{"Delay", "0.002"}}, points));
  // The ampersand has to be escaped in the XML and come back as it was.
  project.Project.Curves.push_back(Curve(Target, "Target & more", {}, points));
  project.Project.FrequencyCollections = {{{false, "LOG_3_20_20000", 20.0, 20000.0, 3, true, "Default 3"},
                                           kDataContractNamespace,
                                           {20.0, 1000.0, 20000.0}}};
  return project;
}

CMeasurementProject RoomProject() {
  // Compressed and encrypted, so this project drives the encrypted golden file.
  CMeasurementProject project = DefaultProject(true, true);
  CProjectMeasurement measurement{ChannelLeft, {{20.0, 1.0, 0.0}}, -20.5, 0.0031, "", "AACAPw==", {{"Level", "-12"}}};
  CProjectRoomMeasurement room{0, "", "", {{0, "", "", ChannelLeft, 2.1, 98, -12.0, -30.0},
                                           {0, "", "", ChannelRight, 2.05, 96, -12.0, -31.0}},
                               "2026-12-10T14:12:00.000000", {measurement}, {{"Position", "0"}}};
  project.Project.RoomMeasurementCollections = {{0, "", "", "", {room}, "LOG_355_20_22000", {{"Room", "Studio"}}}};
  return project;
}

// A calibration project file put together by hand: header text, 0x1B, then the given bytes.
Bytes Assemble(DSP::CProjectHeader header, const Bytes& rest) {
  // Bypasses Write, so tests can combine part lists and data that Write would not produce.
  const std::string text = header.ToXml();
  Bytes file(text.begin(), text.end());
  file.push_back(0x1B);
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}

// The blob of a file as the correction engine finds it.
Bytes EqbPart(const Bytes& file) {
  auto end = std::find(file.begin(), file.end(), 0x1B);
  DSP::CProjectHeader header;
  header.FromXml(std::string(file.begin(), end));
  size_t position = static_cast<size_t>(end - file.begin()) + 1;
  // Parts with a positive size lie first in the file and the part of size -1 follows them,
  // whatever the order of the list. With ksproj at -1 listed before eqb at 64, the position
  // doesn't move and the blob starts right after 0x1B. Without an eqb part the result is empty.
  for (const DSP::CProjectHeaderPart& part : header.Parts) {
    if (part.Type == "eqb") return Bytes(file.begin() + position, file.begin() + position + part.Size);
    if (part.Size > 0) position += static_cast<size_t>(part.Size);
  }
  return {};
}

class MeasurementProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder. Removing the folder first clears what a killed run with the same id left.
    folder_ = fs::temp_directory_path() /
              ("ksproj_test_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The password outlives the test, and this also runs after a failed assertion, so the next
    // test starts from the built-in value.
    ResetProjectPassword();
    fs::remove_all(folder_);
  }

  fs::path Path(const char* name) const { return folder_ / name; }

  // Writes a copy (Write changes the part list) and returns the file's bytes.
  Bytes Written(CMeasurementProject project, const char* name, const std::string& password = "") {
    project.Write(Path(name).wstring(), password, "3.0.0.0");
    return ReadBytes(Path(name));
  }

  static CMeasurementProject ReadFile(const fs::path& path, const std::string& password = "") {
    // Starts from a new object, so nothing from an earlier read can hide a field that was not
    // filled.
    CMeasurementProject project;
    project.Read(path.wstring(), password);
    return project;
  }

  // The CException of reading `path`: text and kind.
  static std::pair<std::string, int> ReadFailure(const fs::path& path, const std::string& password = "") {
    try {
      // Only a CException is turned into text and kind; any other exception goes on and fails the
      // test.
      ReadFile(path, password);
    } catch (const CException& e) {
      return {e.what(), e.GetErrorKind()};
    }
    // A read that succeeds returns a text that matches no expected message, so the comparison in
    // the caller fails and shows it.
    return {"no failure", 0};
  }

  fs::path folder_;
};

TEST_F(MeasurementProjectTest, LayoutOfAnEncryptedProject) {
  const Bytes file = Written(DefaultProject(true, true), "a.ksproj");
  const std::string header =
      "<ProjectHeader xmlns=\"http://www.kestrune.com/schemas/project\"><Version>3.0.0.0</Version><SupportedVersions/>"
      "<Compressed>true</Compressed><Encrypted>true</Encrypted><PasswordProtected>false</PasswordProtected><Parts>"
      "<ProjectHeaderPart><Type>ksproj</Type><Size>-1</Size></ProjectHeaderPart><ProjectHeaderPart><Type>eqb</Type>"
      "<Size>64</Size></ProjectHeaderPart></Parts></ProjectHeader>";
  // After the header come 0x1B, the blob of 64 bytes and a vector of 16 bytes. The blob is 12 + 2
  // * 24 + 4 = 64, as neither correction has points. The assertion also keeps the iterators below
  // inside the file.
  ASSERT_GT(file.size(), header.size() + 1 + 64 + 16);
  EXPECT_EQ(std::string(file.begin(), file.begin() + header.size()), header);
  EXPECT_EQ(file[header.size()], 0x1B);
  // The blob stays readable in an encrypted file: its magic is there in plain bytes, and the last
  // check finds it equal to one built directly.
  EXPECT_EQ(std::string(file.begin() + header.size() + 1, file.begin() + header.size() + 5), "PEQb");
  // What remains after the vector is encrypted data, which comes in whole blocks of 16 bytes.
  EXPECT_EQ((file.size() - header.size() - 1 - 64 - 16) % 16, 0u);
  EXPECT_EQ(EqbPart(file), DefaultProject(false, false).BuildEqb("", "3.0.0.0", {}));
}

TEST_F(MeasurementProjectTest, EveryFormReadsBack) {
  struct Case {
    bool compressed;
    bool encrypted;
    bool passwordProtected;
  };
  for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                       Case{true, true, false}, Case{true, true, true}}) {
    CMeasurementProject project = RoomProject();
    project.Compressed = c.compressed;
    project.Encrypted = c.encrypted;
    project.PasswordProtected = c.passwordProtected;
    project.Project.Curves = CurvesProject().Project.Curves;
    // The password is passed in all five cases but matters only in the last, where
    // PasswordProtected is set. Write works on a copy, so the project's part list stays free of
    // the eqb entry; reading drops that entry too, which lets the two headers compare equal.
    Written(project, "p.ksproj", "user secret");
    const CMeasurementProject read = ReadFile(Path("p.ksproj"), "user secret");
    EXPECT_EQ(static_cast<const DSP::CProjectHeader&>(read), static_cast<const DSP::CProjectHeader&>(project))
        << c.compressed << c.encrypted;
    EXPECT_EQ(read.Project, project.Project) << c.compressed << c.encrypted;
  }
}

TEST_F(MeasurementProjectTest, AnyPasswordReadsAFileWithoutPasswordProtection) {
  // Without PasswordProtected the project password is the key, and the one passed in plays no part
  // in writing or reading.
  Written(DefaultProject(true, true), "a.ksproj", "ignored");
  EXPECT_EQ(ReadFile(Path("a.ksproj"), "").Project, DefaultProject(true, true).Project);
  EXPECT_EQ(ReadFile(Path("a.ksproj"), "other").Project, DefaultProject(true, true).Project);
}

TEST_F(MeasurementProjectTest, ProjectPasswordIsASetting) {
  SetProjectPassword("site password");
  Written(DefaultProject(false, true), "a.ksproj");
  EXPECT_EQ(ReadFile(Path("a.ksproj")).Project, DefaultProject(false, true).Project);
  // The file was written under the site password, so going back to the built-in one leaves the
  // reader with the wrong key.
  ResetProjectPassword();
  // Another key fails the padding check, or now and then passes it and leaves bytes that are no project.
  const auto failure = ReadFailure(Path("a.ksproj"));
  EXPECT_NE(failure.first, "no failure");
  EXPECT_EQ(failure.second, UnexpectedError) << failure.first;
}

TEST_F(MeasurementProjectTest, PasswordIsNeverLogged) {
  const int level = g_Logger.level;
  // The most talkative level used here, so that a password slipping into a debug message would
  // show up. The old level is restored before the checks.
  g_Logger.level = LogLevel::Debug;
  CMeasurementProject project = DefaultProject(true, true);
  project.PasswordProtected = true;
  Written(project, "a.ksproj", "user-secret-1234");
  // Encrypted without a user password, so the project password is in use and must stay out of the
  // log as well.
  Written(DefaultProject(true, true), "b.ksproj");
  g_Logger.level = level;
  const Bytes log = ReadBytes(g_Logger.GetLogFilePath());
  const std::string text(log.begin(), log.end());
  // Proves that the log holds the messages of these writes; on an empty log the two checks below
  // would pass without meaning anything.
  EXPECT_NE(text.find("Begin writing Kestrune measurement project to file ["), std::string::npos);
  EXPECT_EQ(text.find("user-secret-1234"), std::string::npos);
  EXPECT_EQ(text.find(GetProjectPassword()), std::string::npos);
}

TEST_F(MeasurementProjectTest, PasswordProtectionNeedsAPassword) {
  CMeasurementProject project = DefaultProject(true, true);
  project.PasswordProtected = true;
  try {
    project.Write(Path("a.ksproj").wstring(), "", "3.0.0.0");
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "project header requires password, but none provided");
    EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
  }
  // The refusal has to come before any file is created.
  EXPECT_FALSE(fs::exists(Path("a.ksproj")));
  Written(project, "a.ksproj", "pw");
  EXPECT_EQ(ReadFailure(Path("a.ksproj")),
            std::make_pair(std::string("project header requires password, but none provided"), int(UnexpectedError)));
}

TEST_F(MeasurementProjectTest, HeaderMustBeSevenBitText) {
  // 0x1B would end the header early for a reader, and the second text holds a character beyond 7
  // bits. The empty folder shows that no temporary file is left either.
  for (const char* version : {"3.0\x1B", "3.0\xC3\xA9"}) {
    CMeasurementProject project = DefaultProject(false, false);
    project.Version = version;
    try {
      project.Write(Path("a.ksproj").wstring(), "", "3.0.0.0");
      ADD_FAILURE() << version;
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "project header must be 7-bit text");
    }
    EXPECT_TRUE(fs::is_empty(folder_));
  }
}

TEST_F(MeasurementProjectTest, PartOrderDoesNotMatter) {
  const std::string xml = "<Project><ModificationTime>2020-01-01T00:00:00</ModificationTime><Name>n</Name></Project>";
  Bytes rest(xml.begin(), xml.end());
  // The blob's bytes go in front of the project data, and that layout stays the same for both part
  // lists below.
  rest.insert(rest.begin(), 12, 0xEE);  // the blob's bytes
  for (auto parts : {std::vector<DSP::CProjectHeaderPart>{{"eqb", 12}, {"ksproj", -1}},
                     std::vector<DSP::CProjectHeaderPart>{{"ksproj", -1}, {"eqb", 12}, {"empty", 0}}}) {
    DSP::CProjectHeader header;
    header.Parts = parts;
    WriteBytes(Path("a.ksproj"), Assemble(header, rest));
    const CMeasurementProject read = ReadFile(Path("a.ksproj"));
    EXPECT_EQ(read.Project.Name, "n");
    // Reading removes the eqb entry and keeps the others, even the empty part, which takes up no
    // bytes.
    std::erase_if(parts, [](const DSP::CProjectHeaderPart& part) { return part.Type == "eqb"; });
    EXPECT_EQ(read.Parts, parts);
  }
}

TEST_F(MeasurementProjectTest, ReadFailures) {
  DSP::CProjectHeader plain;
  plain.Parts = {{"ksproj", -1}, {"eqb", 8}};
  DSP::CProjectHeader encrypted = plain;
  encrypted.Encrypted = true;
  DSP::CProjectHeader compressed = plain;
  compressed.Compressed = true;
  const Bytes blob(8, 1);
  Bytes shortVector = blob;
  // Ten bytes follow the blob of eight, fewer than the 16 of the vector.
  shortVector.resize(8 + 10, 2);
  const auto Text = [](Bytes bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
  };
  // The parser has to stop at its nesting limit of 256; following 200000 levels down could exhaust
  // the stack.
  std::string deep;  // 200000 levels whose texts look like closing tags
  for (int i = 0; i < 200000; ++i) deep += "<a>/>";
  Bytes bomb = blob;  // project data of 300 KB that inflates to 300 MiB
  const Bytes zeros = Testing::GzipOfZeros(size_t{300} << 20);
  bomb.insert(bomb.end(), zeros.begin(), zeros.end());
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
    int kind;
  };
  // The cases run from the outside in: nothing after the blob, then data that can't be decrypted
  // or inflated, then data that is readable but no project. They share the kind UnexpectedError,
  // while a missing file and a folder, checked after the loop, give FileNotFound.
  const Case cases[] = {
      {"ends after the blob", Assemble(plain, blob), "project contains no data", UnexpectedError},
      {"no terminator", Bytes{'<', 'a', '/', '>'}, "project contains no data", UnexpectedError},
      {"empty file", Bytes{}, "project contains no data", UnexpectedError},
      {"vector cut short", Assemble(encrypted, shortVector), "project data is shorter than its initialisation vector",
       UnexpectedError},
      {"inflates beyond the limit", Assemble(compressed, bomb), "ZLib::Decompress failed with -99", UnexpectedError},
      {"data is a NUL byte", Assemble(plain, Bytes{1, 1, 1, 1, 1, 1, 1, 1, 0}), "project data is not a project",
       UnexpectedError},
      {"data is a comment", Assemble(plain, Text(blob, "<!-- nothing -->")), "project data is not a project",
       UnexpectedError},
      {"data is not a project", Assemble(plain, Text(blob, "<Other><Name>x</Name></Other>")),
       "project data is not a project", UnexpectedError},
      {"data nests too deeply", Assemble(plain, Text(blob, deep)),
       "XML parse error: nesting deeper than 256 at offset 0", UnexpectedError},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("a.ksproj"), c.file);
    EXPECT_EQ(ReadFailure(Path("a.ksproj")), std::make_pair(std::string(c.message), c.kind)) << c.name;
  }
  const std::string missing = Path("missing.ksproj").string();
  EXPECT_EQ(ReadFailure(Path("missing.ksproj")),
            std::make_pair("File " + missing + " does not exist or is not a regular file", int(FileNotFound)));
  EXPECT_EQ(ReadFailure(folder_).second, FileNotFound);
}

TEST_F(MeasurementProjectTest, HighByteEndsTheHeader) {
  Bytes file = Written(DefaultProject(false, false), "a.ksproj");
  // Byte 20 is the equals sign after xmlns in the opening tag. The byte 0x80 can't belong to 7-bit
  // text, so the header stops there and what is left of it doesn't parse.
  file[20] = 0x80;
  WriteBytes(Path("a.ksproj"), file);
  EXPECT_EQ(ReadFailure(Path("a.ksproj")).first.rfind("XML parse error", 0), 0u);
}

TEST_F(MeasurementProjectTest, FailedReadLeavesTheObjectAlone) {
  Bytes cut = Written(DefaultProject(true, false), "a.ksproj");
  cut.resize(cut.size() - 5);
  DSP::CProjectHeader header;
  header.Version = "theirs";
  header.Parts = {{"ksproj", -1}};
  const std::string notAProject = "<Project><Name>no modification time</Name></Project>";
  // The two files fail at different stages: the first has lost the end of its compressed stream,
  // the second has a good header and readable XML but no modification time. By then the header
  // with "theirs" has been parsed, yet the object must still say "mine", so a read may take over
  // its results only once everything has succeeded.
  for (const Bytes& file : {cut, Assemble(header, Bytes(notAProject.begin(), notAProject.end()))}) {
    CMeasurementProject project;
    project.Version = "mine";
    project.Project.Name = "mine";
    WriteBytes(Path("a.ksproj"), file);
    EXPECT_THROW(project.Read(Path("a.ksproj").wstring(), ""), CException);
    EXPECT_EQ(project.Version, "mine");
    EXPECT_EQ(project.Project.Name, "mine");
    EXPECT_TRUE(project.Parts.empty());
  }
}

TEST_F(MeasurementProjectTest, WritingReplacesAndFailuresKeepTheOldFile) {
  Written(DefaultProject(false, false), "a.ksproj");
  const Bytes first = ReadBytes(Path("a.ksproj"));
  CMeasurementProject broken = DefaultProject(false, false);
  // Drops the right correction, so building the blob throws and the existing file has to survive.
  broken.Project.Curves.pop_back();
  EXPECT_THROW(broken.Write(Path("a.ksproj").wstring(), "", "3.0.0.0"), CException);
  EXPECT_EQ(ReadBytes(Path("a.ksproj")), first);
  // A single entry in the folder means that no temporary file was left beside the project.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  // Opening and writing the new file fail; the messages name the destination, not the file written first.
  const fs::path longName = Path(std::string(250, 'n').c_str());  // room for the name, none for a suffix
  struct Case {
    const char* name;
    fs::path path;
    std::string message;  // the start of the text
    rlim_t sizeLimit;
  };
  // A name of 250 characters fits the usual limit of 255 bytes, but not with the suffix of the
  // temporary file, so opening fails. In the second case 64 bytes are too few even for the header,
  // so writing fails.
  const Case cases[] = {
      {"open", longName, "Could not open file " + longName.string() + " for writing - File name too long",
       RLIM_INFINITY},
      {"write", Path("a.ksproj"), "Could not write file " + Path("a.ksproj").string() + " - ", 64},
  };
  for (const Case& c : cases) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    // Only the soft limit is lowered, so it can be raised again afterwards. The minimum keeps
    // RLIM_INFINITY from going above the hard limit, which setrlimit would refuse.
    limit.rlim_cur = std::min(c.sizeLimit, limit.rlim_max);
    // By default this signal ends the process when a file outgrows the limit. Ignored, it lets the
    // write fail with an error that the code can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string message = "no failure";
    try {
      DefaultProject(false, false).Write(c.path.wstring(), "", "3.0.0.0");
    } catch (const CException& e) {
      message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal are restored before the checks, which read files and may print, so that
    // they run under normal conditions.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
    EXPECT_EQ(message.find(".tmp"), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(ReadBytes(Path("a.ksproj")), first) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << c.name;
  }

  CMeasurementProject renamed = DefaultProject(false, false);
  renamed.Project.Name = "Second";
  Written(renamed, "a.ksproj");
  EXPECT_EQ(ReadFile(Path("a.ksproj")).Project.Name, "Second");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(MeasurementProjectTest, NonAsciiPaths) {
  // A project in a folder that does not exist yet, both named with characters beyond ASCII.
  const fs::path path = folder_ / "\u00e9 Messr\u00e4ume" / "Projekt \U0001F3A7.ksproj";
  // U+1F3A7 lies above U+FFFF and takes two units in UTF-16, so a conversion that handles
  // characters one unit at a time would fail here.
  const std::wstring wide = ToUtf16(path.string());
  // Has to come before the write: it creates the missing folder.
  ValidateOutputPath(wide);
  EXPECT_TRUE(fs::is_directory(path.parent_path()));
  const CMeasurementProject written = CurvesProject();
  // Write changes the part list of its object, so a copy is written and the original is kept for
  // the comparison.
  CMeasurementProject copy = written;
  copy.Write(wide, "", "3.0.0.0");
  CMeasurementProject read;
  read.Read(wide, "");
  EXPECT_EQ(read.Project, written.Project);
  try {
    read.Read(ToUtf16((path.parent_path() / "fehlt \u00fc.ksproj").string()), "");
    ADD_FAILURE() << "read a missing file";
  } catch (const CException& e) {
    EXPECT_EQ(std::string(e.what()),
              "File " + (path.parent_path() / "fehlt \u00fc.ksproj").string() + " does not exist or is not a regular file");
  }
}

TEST_F(MeasurementProjectTest, TheNextSaveRemovesWhatAKilledSaveLeft) {
  CMeasurementProject large = CurvesProject();
  // Index 2 is the left measurement curve, after the two corrections. The extra 100000 points make
  // a save last long enough to be caught halfway.
  for (int i = 0; i < 100000; ++i) large.Project.Curves[2].Points.push_back({20.0 + i, -3.5, 0.01});
  const std::wstring path = Path("p.ksproj").wstring();
  // Saves in a child process until one is killed while its temporary file is there.
  std::vector<fs::path> left;
  // A kill can land just after a save has finished and leave nothing behind, so up to 20 children
  // are tried.
  for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it can't return into the test framework and run tests
      // a second time.
      for (;;) CMeasurementProject(large).Write(path, "", "3.0.0.0");
    }
    // The temporary's name carries the process id of its writer, which is how a later save can
    // tell whose file it is.
    const std::string prefix = "p.ksproj.tmp" + std::to_string(child) + "-";
    const auto temporaries = [&] {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
      return found;
    };
    // Waits at most 20000 * 0.5 ms, about ten seconds, for the first sight of a temporary file.
    for (int i = 0; i < 20000 && temporaries().empty(); ++i) ::usleep(500);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Listed only after the child is dead and reaped: no more files can appear, and its process id
    // is released, which an unreaped child would still hold.
    left = temporaries();
  }
  ASSERT_FALSE(left.empty()) << "no save was caught in progress";
  // Named after the parent of this test, a process other than the one saving and expected to be
  // alive. The cleanup must leave such a file alone, since its writer may still need it.
  const fs::path running = Path(("p.ksproj.tmp" + std::to_string(::getppid()) + "-0").c_str());
  WriteBytes(running, Bytes{1});

  DefaultProject(false, false).Write(path, "", "3.0.0.0");
  for (const fs::path& temporary : left) EXPECT_FALSE(fs::exists(temporary)) << temporary;
  EXPECT_TRUE(fs::exists(running)) << "a temporary of a running process stays";
  EXPECT_EQ(ReadFile(Path("p.ksproj")).Project, DefaultProject(false, false).Project);
}

TEST_F(MeasurementProjectTest, WritingTwiceListsOneBlob) {
  CMeasurementProject project = DefaultProject(false, false);
  project.Write(Path("a.ksproj").wstring(), "", "3.0.0.0");
  project.Write(Path("b.ksproj").wstring(), "", "3.0.0.0");
  // The first write added the eqb entry to the part list. The second has to replace it; a second
  // entry would change the header and so the bytes.
  EXPECT_EQ(ReadBytes(Path("a.ksproj")), ReadBytes(Path("b.ksproj")));
  EXPECT_EQ(project.Parts, (std::vector<DSP::CProjectHeaderPart>{{"ksproj", -1}, {"eqb", 64}}));
}

TEST_F(MeasurementProjectTest, OutputPathChecks) {
  ValidateOutputPath((folder_ / "new" / "deeper" / "a.ksproj").wstring());
  // Missing folders are created, two levels at once here, but not the file itself.
  EXPECT_TRUE(fs::is_directory(folder_ / "new" / "deeper"));
  EXPECT_FALSE(fs::exists(folder_ / "new" / "deeper" / "a.ksproj"));

  struct Case {
    fs::path path;
    std::string message;
  };
  // The colon is refused although Linux allows it in names. In the second case the missing folder
  // "missing.c" is not created, unlike "new" and "deeper" above. Both give the kind
  // InvalidArgument.
  const Case cases[] = {
      {folder_ / "a:b.ksproj",
       "Failed to create project file - Invalid argument. invalid file characters:<>:\"/\\|?* (error code 22)"},
      {folder_ / "missing.c" / "a.ksproj", "Failed to create project file - No such file or directory (error code 2)"},
  };
  for (const Case& c : cases) {
    try {
      ValidateOutputPath(c.path.wstring());
      ADD_FAILURE() << c.path;
    } catch (const CException& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.GetErrorKind(), InvalidArgument);
    }
  }
  EXPECT_FALSE(fs::exists(folder_ / "missing.c"));

  WriteBytes(Path("existing.ksproj"), Bytes{1, 2, 3});
  // The check must not open the file in a way that empties it: a save that fails later would then
  // have destroyed the old project.
  ValidateOutputPath(Path("existing.ksproj").wstring());
  EXPECT_EQ(ReadBytes(Path("existing.ksproj")), (Bytes{1, 2, 3}));
}

// Golden files: written byte for byte as stored (the encrypted one up to its random vector), and read back.
struct Golden {
  const char* name;
  CMeasurementProject (*make)();
  // Selects the comparison: the whole file when false, only the part before the random vector when
  // true.
  bool encrypted;
};
const Golden kGolden[] = {
    {"default.ksproj", [] { return DefaultProject(false, false); }, false},
    {"curves.ksproj", CurvesProject, false},
    {"room.ksproj", RoomProject, true},
};

TEST_F(MeasurementProjectTest, GoldenFiles) {
  // With this variable set, the stored files are overwritten first and then compared with the
  // bytes just written, so such a run updates the files and does not test for changes.
  const bool regenerate = std::getenv("KESTRUNE_REGENERATE_GOLDEN") != nullptr;
  for (const Golden& golden : kGolden) {
    const Bytes written = Written(golden.make(), golden.name);
    if (regenerate) WriteBytes(kData / golden.name, written);
    const Bytes stored = ReadBytes(kData / golden.name);
    ASSERT_FALSE(stored.empty()) << golden.name;
    if (golden.encrypted) {
      // The length of the header text, one byte for 0x1B and the blob. Beyond that the random
      // vector makes the bytes differ from one write to the next, so the encrypted file is
      // compared only up to here, and in its total size.
      const size_t clear = static_cast<size_t>(std::find(written.begin(), written.end(), 0x1B) - written.begin()) + 1 +
                           EqbPart(written).size();
      ASSERT_EQ(stored.size(), written.size()) << golden.name;
      EXPECT_TRUE(std::equal(written.begin(), written.begin() + clear, stored.begin())) << golden.name;
    } else {
      EXPECT_EQ(written, stored) << golden.name;
    }
    // Reads the stored file, not the one just written, so projects saved earlier are shown to stay
    // readable.
    const CMeasurementProject read = ReadFile(kData / golden.name);
    EXPECT_EQ(read.Project, golden.make().Project) << golden.name;
    EXPECT_EQ(read.Parts, (std::vector<DSP::CProjectHeaderPart>{{"ksproj", -1}})) << golden.name;
  }
}

// Damaged copies of the golden files, kept beside them.
struct Damaged {
  const char* name;
  // A null source marks a file that is not a damaged copy; DamagedFiles writes that one itself.
  const char* source;
  void (*damage)(Bytes&);
};
// Each lambda changes one thing. Cutting at byte 120 ends the file inside the header, before 0x1B.
// The blob's version byte is found at 0x1B plus 5: one step past the marker, then four bytes of
// magic.
const Damaged kDamaged[] = {
    {"truncated-header.ksproj", "default.ksproj", [](Bytes& file) { file.erase(file.begin() + 120, file.end()); }},
    {"wrong-part-sizes.ksproj", "default.ksproj",
     [](Bytes& file) {
       // The blob is 64 bytes long in the default project; if that changes, this text is no longer
       // found and the replacement throws.
       const std::string from = "<Size>64</Size>";
       std::string text(file.begin(), file.end());
       text.replace(text.find(from), from.size(), "<Size>99999</Size>");
       file.assign(text.begin(), text.end());
     }},
    {"unknown-blob-version.ksproj", "default.ksproj",
     [](Bytes& file) { file[static_cast<size_t>(std::find(file.begin(), file.end(), 0x1B) - file.begin()) + 5] = 4; }},
    {"nan-record.ksproj", "default.ksproj",
     [](Bytes& file) {
       // The level of the first record: magic, version, count and type come before it.
       const size_t level = static_cast<size_t>(std::find(file.begin(), file.end(), 0x1B) - file.begin()) + 1 + 16;
       // The little-endian bytes of 0x7FF8000000000000, a quiet NaN.
       const Bytes nan = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
       std::copy(nan.begin(), nan.end(), file.begin() + level);
     }},
    {"cut-compressed-stream.ksproj", "curves.ksproj", [](Bytes& file) { file.erase(file.end() - 20, file.end()); }},
    {"wrong-password.ksproj", nullptr, nullptr},
};

TEST_F(MeasurementProjectTest, DamagedFiles) {
  if (std::getenv("KESTRUNE_REGENERATE_GOLDEN") != nullptr) {
    fs::create_directories(kData / "damaged");
    for (const Damaged& damaged : kDamaged) {
      if (damaged.source == nullptr) continue;
      // Made from the golden files, so these must be up to date. GoldenFiles stands earlier in the
      // suite, and tests run in the order they are defined unless told otherwise.
      Bytes file = ReadBytes(kData / damaged.source);
      damaged.damage(file);
      WriteBytes(kData / "damaged" / damaged.name, file);
    }
    CMeasurementProject locked = DefaultProject(true, true);
    locked.PasswordProtected = true;
    locked.Write((kData / "damaged" / "wrong-password.ksproj").wstring(), "right password", "3.0.0.0");
  }
  const fs::path folder = kData / "damaged";

  // What the project reader reports.
  const auto truncatedHeader = ReadFailure(folder / "truncated-header.ksproj");
  EXPECT_EQ(truncatedHeader.first.rfind("XML parse error", 0), 0u) << truncatedHeader.first;
  EXPECT_EQ(truncatedHeader.second, UnexpectedError);
  // A blob said to be 99999 bytes long reaches past the end of the file, so nothing is left for
  // the project data.
  EXPECT_EQ(ReadFailure(folder / "wrong-part-sizes.ksproj"),
            std::make_pair(std::string("project contains no data"), int(UnexpectedError)));
  EXPECT_EQ(ReadFailure(folder / "cut-compressed-stream.ksproj"),
            std::make_pair(std::string("ZLib::Decompress failed with -5"), int(UnexpectedError)));
  // The stored file has a fixed vector, so the wrong key gives the same result in each run and the
  // message can be checked. ProjectPasswordIsASetting writes a new file each time and can't expect
  // one message.
  const auto wrongPassword = ReadFailure(folder / "wrong-password.ksproj", "wrong password");
  EXPECT_EQ(wrongPassword.first.rfind("BCryptDecrypt() failed with 0x", 0), 0u) << wrongPassword.first;
  EXPECT_EQ(wrongPassword.second, UnexpectedError);
  EXPECT_EQ(ReadFile(folder / "wrong-password.ksproj", "right password").Project, DefaultProject(true, true).Project);

  // The blob is the correction engine's to check; the project data around it stays readable.
  for (const char* name : {"unknown-blob-version.ksproj", "nan-record.ksproj"}) {
    const Bytes file = ReadBytes(folder / name);
    ASSERT_FALSE(file.empty()) << name;
    // The same file is refused by the blob's reader and accepted by the project reader, which
    // skips the blob by its size without looking into it.
    EXPECT_THROW(DSP::EqbReader::Read(EqbPart(file), ""), CException) << name;
    EXPECT_EQ(ReadFile(folder / name).Project, DefaultProject(false, false).Project) << name;
  }
}

TEST_F(MeasurementProjectTest, CorrectionEngineLoadsTheFiles) {
  struct Case {
    fs::path path;
    int result;  // 0 loaded, 1 format error
  };
  // The engine needs the header and the blob only. A wrong password or a cut stream spoils just
  // the project data, so those files load; damage to the header, the part sizes or the blob gives
  // 1.
  const Case cases[] = {
      {kData / "default.ksproj", 0},
      {kData / "curves.ksproj", 0},
      {kData / "room.ksproj", 0},
      {kData / "damaged" / "wrong-password.ksproj", 0},
      {kData / "damaged" / "cut-compressed-stream.ksproj", 0},
      {kData / "damaged" / "truncated-header.ksproj", 1},
      {kData / "damaged" / "wrong-part-sizes.ksproj", 1},
      {kData / "damaged" / "unknown-blob-version.ksproj", 1},
      {kData / "damaged" / "nan-record.ksproj", 1},
  };
  for (const Case& c : cases) {
    DSP::CFirConfigurator reader;
    EXPECT_EQ(reader.LoadFile(c.path.string(), false), c.result) << c.path;
  }
  DSP::CFirConfigurator reader;
  ASSERT_EQ(reader.LoadFile((kData / "curves.ksproj").string(), false), 0);
  // The curves project has a Frame curve, which must reach the engine through the blob.
  EXPECT_TRUE(reader.HasFrame());
  EXPECT_FALSE(reader.IsEmpty());
}

}  // namespace
}  // namespace Kestrune::Project
