/*
 * Exercises the lock file that all host processes of one user share, checking when it appears,
 * what it contains and when it goes. CLockPeer runs a second real process that counts one instance
 * and talks to the test through marker files: it creates "ready", the test creates "release", and
 * it answers with "done". The tests interleave this process's AddInstance and RemoveInstance calls
 * with the peer's life. The instance count is reached through static functions, so each test must
 * bring it back to zero for the next one.
 */
#include "plugin/source/dawlockfile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/win32/kernelobject.h"
#include "platform/win32/processobject.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/tests/polling.h"
#include "platform/win32/wait.h"
#include "plugin/source/tests/profilefiles.h"

namespace {

using namespace Platform;

// Another host process with one plug-in instance: it holds the lock file until released, or until killed.
class CLockPeer {
 public:
  explicit CLockPeer(const std::filesystem::path& folder) : folder_(folder) {
    // Both paths are quoted so that a space in either does not split it into two arguments; the
    // peer exits with 2 unless it gets exactly one folder. The string is mutable because
    // CreateProcessW takes a writable command line.
    std::wstring line = L"\"" + Utf8ToWideText(KESTRUNE_LOCK_PEER) + L"\" \"" + Utf8ToWideText(folder.string()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_));
    // The peer creates "ready" after its AddInstance, so its instance is already counted when the
    // constructor returns.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(folder_ / "ready"); }));
  }
  ~CLockPeer() {
    TerminateProcess(info_.hProcess, 9);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  CLockPeer(const CLockPeer&) = delete;
  CLockPeer& operator=(const CLockPeer&) = delete;

  void Release() {
    std::ofstream(folder_ / "release").close();
    EXPECT_EQ(WaitForSingleObject(info_.hProcess, 10000), WAIT_OBJECT_0);
    // The peer creates "done" after RemoveInstance, so its presence tells an orderly exit from a
    // process that merely ended.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "done"));
  }
  void Kill() {
    TerminateProcess(info_.hProcess, 9);
    EXPECT_EQ(WaitForSingleObject(info_.hProcess, 10000), WAIT_OBJECT_0);
  }

 private:
  std::filesystem::path folder_;
  PROCESS_INFORMATION info_{};
};

class DawLockFileTest : public ::testing::Test {
 protected:
  static std::string Contents() {
    std::ifstream file(DawLockFile::GetPath());
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  CScopedLocalAppData root_;
  PluginTesting::CTestFolder folder_;
};

TEST_F(DawLockFileTest, LivesFromTheFirstInstanceToTheLastOfAProcess) {
  EXPECT_FALSE(std::filesystem::exists(DawLockFile::GetPath()));
  DawLockFile::AddInstance();
  EXPECT_EQ(Contents(), "locked");
  DawLockFile::AddInstance();
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 2);
  DawLockFile::RemoveInstance();
  EXPECT_TRUE(std::filesystem::exists(DawLockFile::GetPath()));
  DawLockFile::RemoveInstance();
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(DawLockFile::GetPath()));
  DawLockFile::RemoveInstance();  // one too many changes nothing
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 0);
}

TEST_F(DawLockFileTest, AFileLeftByACrashIsKeptAndAFolderInItsPlaceIsLeftAlone) {
  std::filesystem::create_directories(DawLockFile::GetPath().parent_path());
  std::ofstream(DawLockFile::GetPath()) << "from before";
  DawLockFile::AddInstance();
  EXPECT_EQ(Contents(), "from before");
  DawLockFile::RemoveInstance();
  EXPECT_FALSE(std::filesystem::exists(DawLockFile::GetPath()));

  // A directory now stands at the file's own path, so it can be neither opened for writing nor
  // mistaken for a leftover lock file.
  std::filesystem::create_directories(DawLockFile::GetPath());
  DawLockFile::AddInstance();  // the write fails and is ignored
  DawLockFile::RemoveInstance();
  EXPECT_TRUE(std::filesystem::is_directory(DawLockFile::GetPath()));
}

TEST_F(DawLockFileTest, StaysWhileAnotherProcessUsesIt) {
  CLockPeer peer(folder_.path());
  EXPECT_EQ(Contents(), "locked");
  DawLockFile::AddInstance();
  DawLockFile::RemoveInstance();
  EXPECT_EQ(Contents(), "locked");  // the peer still has its instance
  peer.Release();
  EXPECT_FALSE(std::filesystem::exists(DawLockFile::GetPath()));  // the peer was the last
}

TEST_F(DawLockFileTest, TheLastProcessToLeaveRemovesIt) {
  DawLockFile::AddInstance();
  {
    CLockPeer peer(folder_.path());
    peer.Release();
  }
  EXPECT_EQ(Contents(), "locked");
  DawLockFile::RemoveInstance();
  EXPECT_FALSE(std::filesystem::exists(DawLockFile::GetPath()));
}

TEST_F(DawLockFileTest, AProcessThatDiedNoLongerCounts) {
  DawLockFile::AddInstance();
  CLockPeer peer(folder_.path());
  // Killing the peer skips its RemoveInstance. The removal below must therefore notice that the
  // process is gone, or the file would stay for good.
  peer.Kill();
  DawLockFile::RemoveInstance();
  EXPECT_FALSE(std::filesystem::exists(DawLockFile::GetPath()));
}

}  // namespace
