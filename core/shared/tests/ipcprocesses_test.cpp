// Two real processes: the peer program is started as a child.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "core/shared/ambivoxipcclient.h"
#include "core/shared/applicationinstancelock.h"
#include "core/shared/ipcmessagesender.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/ipctesting.h"
#include "core/shared/textconversion.h"
#include "core/softwaremanagement/applicationlauncher.h"
#include "platform/msi/installerstore.h"
#include "platform/win32/processobject.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/wait.h"

namespace Kestrune {
namespace {

using namespace Platform;

class CPeer {
 public:
  explicit CPeer(const std::string& arguments, const std::string& program = KESTRUNE_IPC_PEER) {
    std::wstring line = L"\"" + Utf8ToWideText(program) + L"\" " + Utf8ToWideText(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_));
  }
  ~CPeer() {
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  DWORD ExitCode() {
    EXPECT_EQ(WaitForSingleObject(info_.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
};

TEST(TwoProcesses, MessageAndItsAnswer) {
  const std::wstring peerName = UniqueName(L"PeerReceiver");
  const std::wstring ownName = UniqueName(L"TestReceiver");
  CRecordingListener answers;
  CReceiverThread receiver(ownName, &answers);
  CPeer peer("receiver " + ToUtf8(peerName));
  ASSERT_TRUE(Eventually([&] { return FindWindowExW(HWND_MESSAGE, nullptr, peerName.c_str(), nullptr) != nullptr; }));
  CIPCMessageSender sender(peerName, ToUtf8(ownName));
  EXPECT_EQ(sender.Send(0x8005, "/home/user/profile \xE2\x82\xAC.ksprof"), 1);
  const auto calls = answers.Calls();
  ASSERT_EQ(calls.size(), 1u) << "the peer answered inside the send";
  EXPECT_EQ(calls[0].data, "echo:/home/user/profile \xE2\x82\xAC.ksprof");
  EXPECT_EQ(calls[0].response.senderName, ToUtf8(peerName));
  EXPECT_EQ(calls[0].response.messageCode, 0x8005u);
}

TEST(TwoProcesses, SenderReachesTheReceiverStartedAgainAfterItsProcessEnded) {
  const std::wstring peerName = UniqueName(L"RestartedReceiver");
  const std::wstring ownName = UniqueName(L"TestReceiver");
  CRecordingListener answers;
  CReceiverThread receiver(ownName, &answers);
  CIPCMessageSender sender(peerName, ToUtf8(ownName));
  auto peerWindow = [&] { return FindWindowExW(HWND_MESSAGE, nullptr, peerName.c_str(), nullptr); };
  std::optional<CPeer> peer;
  peer.emplace("receiver " + ToUtf8(peerName));
  ASSERT_TRUE(Eventually([&] { return peerWindow() != nullptr; }));
  EXPECT_EQ(sender.Send(0x8005, "first"), 1);
  const HWND first = sender.GetTargetWindow();

  peer.reset();  // ended and reaped
  peer.emplace("receiver " + ToUtf8(peerName));
  HWND second = nullptr;
  ASSERT_TRUE(Eventually([&] { return (second = peerWindow()) != nullptr; }));
  ASSERT_NE(second, first);
  EXPECT_EQ(sender.Send(0x8005, "second"), 1);
  EXPECT_EQ(sender.GetTargetWindow(), second);
  const auto calls = answers.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].data, "echo:second");

  peer.reset();
  ExpectException([&] { sender.Send(0x8005, "third"); },
                  Literal("FindWindowEx(HWND_MESSAGE, NULL, \"" + ToUtf8(peerName) + "\", NULL) failed with 2"),
                  UnexpectedError);
  EXPECT_EQ(sender.GetTargetWindow(), nullptr) << "the ended receiver's window is not kept";
}

TEST(TwoProcesses, ClientStartsTheInstalledApplicationAndReachesIt) {
  CApplicationProcessesLock processes;
  CScopedLocalAppData folder;
  if (FindWindowExW(HWND_MESSAGE, nullptr, L"AmbivoxIPCMessageWindow", nullptr)) GTEST_SKIP() << "a receiver runs";
  const auto location = folder.path() / "Program Files" / "Ambivox";
  std::filesystem::create_directories(location);
  std::filesystem::copy_file(KESTRUNE_IPC_PEER, location / "Aurelay 4 Ambivox.exe");
  ASSERT_EQ(CInstallerStore::ForLocalAppData().Install({L"{11111111-2222-3333-4444-555555555555}",
                                                        L"{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F09}",
                                                        {{L"InstallLocation", Utf8ToWideText(location.string())}}}),
            ERROR_SUCCESS);
  const std::wstring ownName = UniqueName(L"PluginIPCMessageWindow");
  CRecordingListener answers;
  CReceiverThread receiver(ownName, &answers);
  CAmbivoxIPCClient client(ToUtf8(ownName), SoftwareManagement::GetApplicationLauncher());
  EXPECT_TRUE(client.SendShowRequest());
  ASSERT_EQ(answers.Calls().size(), 1u);
  EXPECT_EQ(answers.Calls()[0].response.senderName, "AmbivoxIPCMessageWindow");
  EXPECT_EQ(answers.Calls()[0].data, "echo:");
  // The started application is stopped through its process list entry.
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"AmbivoxIPCMessageWindow", nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, 0);
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  CloseHandle(process);
}

TEST(TwoProcesses, SecondInstanceIsDetectedThroughTheInstanceLock) {
  const std::string phrase = ToUtf8(UniqueName(L"instance phrase "));
  {
    SoftwareManagement::ApplicationInstanceLock first(phrase);
    ASSERT_EQ(first.GetErrorCode(), ERROR_SUCCESS);
    EXPECT_EQ(CPeer("lock \"" + phrase + "\"").ExitCode(), ERROR_ALREADY_EXISTS);
  }
  EXPECT_EQ(CPeer("lock \"" + phrase + "\"").ExitCode(), ERROR_SUCCESS) << "released with the first lock";

  const auto marker = std::filesystem::temp_directory_path() / (phrase + ".held");
  {
    CPeer holder("hold-lock \"" + phrase + "\" \"" + marker.string() + "\"");
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(marker); }));
    SoftwareManagement::ApplicationInstanceLock second(phrase);
    EXPECT_EQ(second.GetErrorCode(), ERROR_ALREADY_EXISTS);
  }
  SoftwareManagement::ApplicationInstanceLock afterwards(phrase);
  EXPECT_EQ(afterwards.GetErrorCode(), ERROR_SUCCESS) << "the ended holder no longer counts";
  std::filesystem::remove(marker);
}

// Run by the test below as a program of its own, with a session folder of its own: exits with 0 once it has
// taken the lock, or with 3 when it has not within the milliseconds $KESTRUNE_LOCK_PROBE gives.
TEST(ApplicationProcessesLock, ProbeOfAnotherProgram) {
  const char* wait = getenv("KESTRUNE_LOCK_PROBE");
  if (!wait) GTEST_SKIP() << "started by HoldsAgainstATestOfAnotherProgram";
  auto taken = std::make_shared<std::atomic<bool>>(false);
  std::thread([taken] {
    CApplicationProcessesLock lock;
    *taken = true;
  }).detach();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(wait));
  while (!*taken && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::exit(*taken ? 0 : 3);
}

// Each test program names its objects in a session folder of its own, yet the lock must keep the tests of
// every program apart: another program does not take it while a test holds it, and takes it after.
TEST(ApplicationProcessesLock, HoldsAgainstATestOfAnotherProgram) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto probe = [&](const char* milliseconds) {
    setenv("KESTRUNE_LOCK_PROBE", milliseconds, 1);
    CPeer program("--gtest_filter=ApplicationProcessesLock.ProbeOfAnotherProgram", self);
    unsetenv("KESTRUNE_LOCK_PROBE");
    return program.ExitCode();
  };
  {
    CApplicationProcessesLock held;
    EXPECT_EQ(probe("300"), 3u) << "another program took the lock while this test held it";
  }
  EXPECT_EQ(probe("8000"), 0u) << "another program did not take the lock once it was let go";
}

}  // namespace
}  // namespace Kestrune
