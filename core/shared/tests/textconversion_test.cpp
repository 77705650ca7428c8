/*
 * Checks the conversion between wide text and UTF-8 in both directions, the long form of path
 * names and the file name part of a module path. Failures of the system calls are injected by
 * name, and the logged one is read back from the log file.
 */
#include "core/shared/textconversion.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/shared/logger.h"
#include "core/shared/modulepath.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/utils.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/types.h"

namespace Kestrune {
namespace {

TEST(TextConversion, ConvertsBothWays) {
  // The samples cover characters of one to four UTF-8 bytes.
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {L"Aurelay 4 Measure", "Aurelay 4 Measure"},
      {L"C:\\M\u00fcller\\\u20ac.ksproj", "C:\\M\xc3\xbcller\\\xe2\x82\xac.ksproj"},
      {L"\U0001F3A7 Kopfh\u00f6rer", "\xf0\x9f\x8e\xa7 Kopfh\xc3\xb6rer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(ToUtf8(c.wide.c_str(), static_cast<int>(c.wide.size())), c.utf8);
    // A length of -1 means that the text runs up to its terminating null.
    EXPECT_EQ(ToUtf8(c.wide.c_str(), -1), c.utf8);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(ToUtf16(c.utf8), c.wide);
  }
  EXPECT_EQ(ToUtf8(L"abcdef", 3), "abc") << "only `length` characters";
}

TEST(TextConversion, FailedConversionThrowsWithTheLastError) {
  // The failure stays in force while the object lives, so the call fails although its input is
  // valid.
  Platform::CScopedFailure wide("WideCharToMultiByte", 1113);
  ExpectException([] { ToUtf8(L"x"); }, Literal("WideCharToMultiByte() failed with 1113"), UnexpectedError);
  Platform::CScopedFailure narrow("MultiByteToWideChar", 87);
  ExpectException([] { ToUtf16("x"); }, Literal("MultiByteToWideChar() failed with 87"), UnexpectedError);
}

TEST(ToLongPathName, GivesTheLongFormOrLogsAndReturnsTheInput) {
  Platform::CScopedLocalAppData root;
  const std::string file = (root.path() / "M\xc3\xbcller.txt").string();
  std::ofstream(file) << "x";
  EXPECT_EQ(Utils::ToLongPathName(file), file);

  // Set before the failing call, so that the message is written to the log.
  g_Logger.level = 5;
  const std::string missing = (root.path() / "missing").string();
  EXPECT_EQ(Utils::ToLongPathName(missing), missing);
  std::ifstream log(g_Logger.GetLogFilePath());
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Code 2 is the system's "file not found".
  EXPECT_NE(text.find("Failed to convert short path to long path name with error code 2"), std::string::npos);
}

TEST(CModulePath, FileNameIsTheTextAfterTheLastSeparator) {
  const struct {
    const wchar_t* path;
    const wchar_t* fileName;
  } cases[] = {
      {L"C:\\Program Files\\Kestrune\\Aurelay 4 Ambivox.exe", L"Aurelay 4 Ambivox.exe"},
      {L"/usr/lib/kestrune/KestruneVST.so", L"KestruneVST.so"},
      {L"NoFolder.exe", L"NoFolder.exe"},
      {L"C:\\trailing\\", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CModulePath(c.path).GetFileName(), c.fileName) << c.path;
  // Without a path the object describes the running program, here the test binary.
  EXPECT_EQ(CModulePath().GetFileName(), L"core_shared_tests");
}

}  // namespace
}  // namespace Kestrune
