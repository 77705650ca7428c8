/*
 * Checks starting, watching, ending, opening and listing processes. The peer program serves as the
 * child: in one mode it writes its arguments to a file and returns their number, in another it
 * keeps running until it is killed. Process handles are waited on like other objects and become
 * signalled when the process ends.
 */
#include "platform/win32/processobject.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/lasterror.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/win32/toolhelp.h"

namespace Platform {
namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  // The line ends are stripped, and a file that cannot be opened gives an empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Starts `commandLine`, waits for the end and gives the exit code.
DWORD RunToEnd(std::wstring commandLine) {
  // CreateProcessW takes a writable command line, which is why the string is passed by value.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  // The code is read after the wait, since a process that still runs reports 259 instead.
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return code;
}

TEST(CreateProcessW, SplitsTheCommandLineIntoArgumentsByTheUsualRules) {
  const auto file = std::filesystem::temp_directory_path() / WideToUtf8Text(UniqueName(L"args") + L".txt");
  const struct {
    const wchar_t* arguments;
    std::vector<std::string> expected;
  } cases[] = {
      {L"", {}},
      {L"a  b\tc", {"a", "b", "c"}},
      {L"\"with blank\" x", {"with blank", "x"}},
      {L"a\\\\b \\\"q\\\"", {"a\\\\b", "\"q\""}},
      {L"\"a\\\\\" b", {"a\\", "b"}},
  };
  for (const auto& c : cases) {
    // The program's path is quoted because an unquoted one would end at its first blank.
    const std::wstring line = L"\"" + Utf8ToWideText(KESTRUNE_WIN32_PEER) + L"\" args " +
                              Utf8ToWideText(file.string()) + L" " + c.arguments;
    // The peer has ended when this returns, so its file is complete for the comparison below. For
    // the second case the exit code is 3 and the file holds a, b and c on separate lines.
    EXPECT_EQ(RunToEnd(line), c.expected.size()) << WideToUtf8Text(c.arguments);
    EXPECT_EQ(ReadLines(file), c.expected) << WideToUtf8Text(c.arguments);
  }
  std::filesystem::remove(file);
}

TEST(CreateProcessW, FailuresAndTermination) {
  std::wstring missing = L"\"/no/such/program\" x";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::wstring unquoted = L"/no/such folder/program";
  EXPECT_FALSE(CreateProcessW(nullptr, unquoted.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "an unquoted path ends at its first blank";

  // This peer does not end by itself, so it is sure to be running for the checks below.
  CPeerProcess sleeper("mutex " + WideToUtf8Text(UniqueName(L"never")) + " /dev/null");
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(sleeper.process(), &code));
  EXPECT_EQ(code, 259u);
  EXPECT_EQ(WaitForSingleObject(sleeper.process(), 0), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(sleeper.process(), 17));
  // Termination need not be complete when TerminateProcess returns; the wait makes sure that the
  // exit code is final.
  EXPECT_EQ(WaitForSingleObject(sleeper.process(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(sleeper.process(), &code));
  EXPECT_EQ(code, 17u);
}

TEST(OpenProcess, RunningProcessesOnly) {
  HANDLE self = OpenProcess(PROCESS_DUP_HANDLE, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
  CloseHandle(self);
  EXPECT_EQ(OpenProcess(PROCESS_DUP_HANDLE, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Process 1 normally belongs to root, so the refusal can be expected only when the test itself
  // does not run as root.
  if (IsProcessRunning(1) && geteuid() != 0) {
    EXPECT_EQ(OpenProcess(PROCESS_DUP_HANDLE, FALSE, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
}

TEST(Toolhelp, ListsThisProcessAndAChildUnderTheirExecutableNames) {
  CPeerProcess peer("mutex " + WideToUtf8Text(UniqueName(L"listed")) + " /dev/null");
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  // The caller states the size of its structure before the first call; a value that is too small
  // is refused, as the end of this test shows.
  entry.dwSize = sizeof entry;
  bool self = false, child = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId())
      self = std::wstring(entry.szExeFile) == L"platform_win32_tests";
    if (entry.th32ProcessID == peer.id())
      child = std::wstring(entry.szExeFile) == L"platform_win32_peer" && entry.th32ParentProcessID == GetCurrentProcessId();
  }
  // Tells a list read to its end from one that broke off with an error. It must be read before
  // another call changes the last error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(self);
  EXPECT_TRUE(child);
  // 8 bytes cannot hold an entry, so the call must fail even though the snapshot is still valid.
  entry.dwSize = 8;
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  CloseHandle(snapshot);
}

}  // namespace
}  // namespace Platform
