#include "core/shared/ipcmessagesender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/shared/tests/expectexception.h"
#include "core/softwaremanagement/applicationlauncher.h"
#include "core/shared/tests/ipctesting.h"
#include "core/shared/textconversion.h"
#include "platform/msi/installerstore.h"
#include "platform/win32/clock.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/processobject.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/wait.h"

namespace Kestrune {
namespace {

using namespace Platform;

// Moves virtual time on in small steps while the test's thread sleeps on it.
class CVirtualTimeDriver {
 public:
  CVirtualTimeDriver() {
    CClock::EnableVirtualTime();
    thread_ = std::thread([this] {
      while (!stop_) {
        CClock::AdvanceMilliseconds(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~CVirtualTimeDriver() {
    stop_ = true;
    thread_.join();
    CClock::DisableVirtualTime();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The system-wide application "installed" as `program` copied under its executable name.
void InstallAmbivox(const std::filesystem::path& folder, const std::filesystem::path& program) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(program, folder / "Aurelay 4 Ambivox.exe", std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(CInstallerStore::ForLocalAppData().Install({L"{11111111-2222-3333-4444-555555555555}",
                                                        L"{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F09}",
                                                        {{L"InstallLocation", Utf8ToWideText(folder.string())}}}),
            ERROR_SUCCESS);
}

TEST(IPCMessageSender, MissingTargetWithoutApplicationFailsAtOnce) {
  CIPCMessageSender sender(L"NoSuchReceiverWindow", "me");
  ExpectException([&] { sender.Send(0x8000, ""); },
                  Literal("FindWindowEx(HWND_MESSAGE, NULL, \"NoSuchReceiverWindow\", NULL) failed with 2"),
                  UnexpectedError);
}

TEST(IPCMessageSender, ApplicationThatIsNotInstalledIsReported) {
  CApplicationProcessesLock processes;
  CScopedLocalAppData folder;
  CIPCMessageSender sender(UniqueName(L"NotInstalled"), "me", 1, SoftwareManagement::GetApplicationLauncher());
  ExpectException([&] { sender.FindTargetWindow(); }, "Ambivox not found", FileNotFound);
}

TEST(IPCMessageSender, LaunchedApplicationWhoseWindowNeverComesIsLookedForFiveTimes) {
  CApplicationProcessesLock processes;
  CScopedLocalAppData folder;
  InstallAmbivox(folder.path() / "Ambivox", "/bin/true");
  // An application another test stopped can still be on its way out of the process list.
  ASSERT_TRUE(Eventually([] { return !SoftwareManagement::IsApplicationRunning(1); })) << "Ambivox keeps running";
  const std::wstring name = UniqueName(L"NeverThere");
  CIPCMessageSender sender(name, "me", 1, SoftwareManagement::GetApplicationLauncher());
  CVirtualTimeDriver driver;
  const LONGLONG before = CClock::Now();
  ExpectException([&] { sender.FindTargetWindow(); },
                  Literal("FindWindowEx(HWND_MESSAGE, NULL, \"" + ToUtf8(name) + "\", NULL) failed with 2"),
                  UnexpectedError);
  EXPECT_GE(CClock::Now() - before, 4500 * 10000LL) << "waits of 1000, 1500 and 2000 ms between the looks";
}

TEST(IPCMessageSender, RunningApplicationWithoutItsWindowIsNotStartedAgain) {
  CApplicationProcessesLock processes;
  CScopedLocalAppData folder;
  const auto program = folder.path() / "Ambivox" / "Aurelay 4 Ambivox.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(KESTRUNE_IPC_PEER, program);
  std::wstring line = L"\"" + Utf8ToWideText(program.string()) + L"\" sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  CIPCMessageSender sender(UniqueName(L"Silent"), "me", 1, SoftwareManagement::GetApplicationLauncher());
  ExpectException([&] { sender.FindTargetWindow(); }, "Application 1 is already running", UnexpectedError);
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

// A launcher that records what it is asked and starts the target's window in this process.
class CFakeLauncher : public IApplicationLauncher {
 public:
  CFakeLauncher(std::wstring windowClass, bool running) : windowClass_(std::move(windowClass)), running_(running) {}
  bool IsApplicationRunning(int applicationNumber) override {
    asked_.push_back("running " + std::to_string(applicationNumber));
    return running_;
  }
  void LaunchApplication(int applicationNumber, const std::string& arguments) override {
    asked_.push_back("launch " + std::to_string(applicationNumber) + " '" + arguments + "'");
    receiver_ = std::make_unique<CReceiverThread>(windowClass_, &listener_);
  }
  const std::vector<std::string>& Asked() const { return asked_; }
  CRecordingListener& Listener() { return listener_; }

 private:
  std::wstring windowClass_;
  bool running_;
  std::vector<std::string> asked_;
  CRecordingListener listener_;
  std::unique_ptr<CReceiverThread> receiver_;
};

TEST(IPCMessageSender, MissingTargetIsStartedThroughTheGivenLauncher) {
  const std::wstring name = UniqueName(L"Launched");
  CFakeLauncher launcher(name, false);
  CIPCMessageSender sender(name, "me", 1, launcher);
  EXPECT_EQ(sender.Send(0x8000, "hello"), 1);
  EXPECT_EQ(launcher.Asked(), (std::vector<std::string>{"running 1", "launch 1 ''"}));
  ASSERT_EQ(launcher.Listener().Calls().size(), 1u);
  EXPECT_EQ(launcher.Listener().Calls()[0].data, "hello");
}

TEST(IPCMessageSender, TargetApplicationRunningWithoutItsWindowIsNotLaunched) {
  const std::wstring name = UniqueName(L"Windowless");
  CFakeLauncher launcher(name, true);
  CIPCMessageSender sender(name, "me", 0, launcher);
  ExpectException([&] { sender.FindTargetWindow(); }, "Application 0 is already running", UnexpectedError);
  EXPECT_EQ(launcher.Asked(), (std::vector<std::string>{"running 0"}));
}

TEST(IPCMessageSender, GoneWindowIsLookedForAgainOnce) {
  const std::wstring name = UniqueName(L"Replaced");
  CRecordingListener first, second;
  CIPCMessageSender sender(name, "me");
  {
    CReceiverThread receiver(name, &first);
    EXPECT_EQ(sender.Send(0x8002, "one"), 1);
  }
  CReceiverThread replacement(name, &second);
  EXPECT_EQ(sender.Send(0x8002, "two"), 1);
  EXPECT_EQ(sender.GetTargetWindow(), replacement.window());
  ASSERT_EQ(second.Calls().size(), 1u);
  EXPECT_EQ(second.Calls()[0].data, "two");
}

TEST(IPCMessageSender, CachedTargetWhoseProcessCannotBeReachedIsLookedForAgainOnce) {
  const std::wstring name = UniqueName(L"Unreachable");
  CRecordingListener listener;
  CReceiverThread receiver(name, &listener);
  CIPCMessageSender sender(name, "me");
  sender.FindTargetWindow();
  for (const char* facility : {"OpenProcess", "DuplicateHandle"}) {
    CScopedFailure failure(facility, ERROR_INVALID_PARAMETER, CScopedFailure::Mode::NextCall);
    EXPECT_EQ(sender.Send(0x8000, facility), 1) << facility;
  }
  const auto calls = listener.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].data, "OpenProcess");
  EXPECT_EQ(calls[1].data, "DuplicateHandle");

  CIPCMessageSender fresh(name, "me");
  CScopedFailure failure("OpenProcess", ERROR_INVALID_PARAMETER, CScopedFailure::Mode::NextCall);
  ExpectException([&] { fresh.Send(0x8000, "x"); }, Literal("OpenProcess() failed with 87"), UnexpectedError);
  EXPECT_EQ(listener.Calls().size(), 2u) << "a window found just now is not looked for again";
}

TEST(IPCMessageSender, DestroyingTheSenderLeavesTheTargetWindowAlone) {
  const std::wstring name = UniqueName(L"SameThread");
  CRecordingListener listener;
  CIPCMessageWindow receiver(name, &listener);
  {
    CIPCMessageSender sender(name, "me");
    EXPECT_EQ(sender.Send(0x8000, "on one thread"), 1);
  }
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr), receiver.GetWindow());
  ASSERT_EQ(listener.Calls().size(), 1u);
  EXPECT_EQ(listener.Calls()[0].data, "on one thread");
}

TEST(IPCMessageSender, EachFailedCallIsNamedInTheError) {
  const std::wstring name = UniqueName(L"Failing");
  CRecordingListener listener;
  CReceiverThread receiver(name, &listener);
  CIPCMessageSender sender(name, "me");
  sender.FindTargetWindow();
  const struct {
    const char* facility;
    std::string pattern;
  } cases[] = {
      {"CreateFileMappingW", Literal("CreateFileMapping() failed with 8")},
      {"MapViewOfFile", Literal("MapViewOfFile() failed with 8")},
      {"UnmapViewOfFile", "UnmapViewOfFile\\(0x[0-9a-f]+\\) failed with 8"},
      {"OpenProcess", Literal("OpenProcess() failed with 8")},
      {"DuplicateHandle", Literal("DuplicateHandle() failed with 8")},
      {"SendMessageW", "SendMessage\\(0x[0-9a-f]+, 32768, 0, 0\\) failed with 8"},
  };
  for (const auto& c : cases) {
    CScopedFailure failure(c.facility, ERROR_NOT_ENOUGH_MEMORY);
    ExpectException([&] { sender.Send(0x8000, "x"); }, c.pattern, UnexpectedError);
  }
  EXPECT_TRUE(listener.Calls().empty());
  EXPECT_EQ(sender.Send(0x8000, "x"), 1);
}

}  // namespace
}  // namespace Kestrune
