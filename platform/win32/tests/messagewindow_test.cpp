#include "platform/win32/messagewindow.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/win32/filemapping.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/process.h"
#include "platform/win32/sessionfolder.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/win32/thread.h"

namespace Platform {
namespace {

std::atomic<DWORD> g_procedureThread{0};

LRESULT Doubler(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
  g_procedureThread = GetCurrentThreadId();
  return static_cast<LRESULT>(wParam * 2);
}

ATOM Register(const std::wstring& name) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Doubler;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name.c_str();
  return RegisterClassExW(&windowClass);
}

HWND Create(const std::wstring& className, const std::wstring& title) {
  return CreateWindowExW(0, className.c_str(), title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// A thread that owns one window of `className` and runs its message loop until stopped.
class CWindowThread {
 public:
  explicit CWindowThread(const std::wstring& className) {
    std::promise<std::pair<HWND, DWORD>> created;
    thread_ = std::thread([&] {
      created.set_value({Create(className, className + L"Instance"), GetCurrentThreadId()});
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      DestroyWindow(window_);
    });
    std::tie(window_, threadId_) = created.get_future().get();
  }
  ~CWindowThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }
  DWORD threadId() const { return threadId_; }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
};

TEST(WindowClass, RegistrationErrors) {
  const std::wstring name = UniqueName(L"ClassErrors");
  ASSERT_NE(Register(name), 0);
  EXPECT_EQ(Register(name), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(Create(L"NoSuchClass", L""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  HWND window = Create(name, L"");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr)));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr)));
  EXPECT_FALSE(UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr)));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(MessageWindow, SentMessageRunsOnTheOwningThreadAndTheSenderWaitsForTheResult) {
  const std::wstring name = UniqueName(L"Owner");
  ASSERT_NE(Register(name), 0);
  {
    CWindowThread owner(name);
    ASSERT_NE(owner.window(), nullptr);
    EXPECT_EQ(SendMessageW(owner.window(), WM_APP, 21, 0), 42);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(g_procedureThread, owner.threadId());
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(owner.window(), &pid), owner.threadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_FALSE(DestroyWindow(owner.window()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "only the owning thread destroys a window";
    EXPECT_EQ(SetWindowLongPtrW(owner.window(), GWLP_USERDATA, 7), 0);
    EXPECT_EQ(GetWindowLongPtrW(owner.window(), GWLP_USERDATA), 7);
  }
  UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
}

TEST(MessageWindow, FindByClassWithoutRegardToCaseByTitleAndAfterAnother) {
  const std::wstring name = UniqueName(L"Findable");
  ASSERT_NE(Register(name), 0);
  HWND first = Create(name, L"one");
  HWND second = Create(name, L"two");
  std::wstring upper = name;
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, upper.c_str(), nullptr), first);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, first, name.c_str(), nullptr), second);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), L"TWO"), second);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, second, name.c_str(), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(DestroyWindow(first));
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr), second);
  EXPECT_EQ(SendMessageW(first, WM_APP, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessageW(second, WM_APP, 1, 0), 2) << "the owning thread sends to itself directly";
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_TRUE(UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr)));
}

TEST(MessageWindow, WindowOfAnotherProcessGetsMessagesAndHandlesUntilItsProcessEnds) {
  const std::wstring name = UniqueName(L"Peer");
  CPeerProcess peer("window " + WideToUtf8Text(name));
  HWND window = nullptr;
  ASSERT_TRUE(Eventually([&] { return (window = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr)); }));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(window, &pid), 0u);
  EXPECT_EQ(pid, peer.id());
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 21, 0), 42);

  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  std::strcpy(view, "twelve bytes");
  HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
  ASSERT_NE(process, nullptr);
  HANDLE remote = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mapping, process, &remote, FILE_MAP_READ, FALSE, 0));
  EXPECT_EQ(SendMessageW(window, WM_APP, 0, reinterpret_cast<LPARAM>(remote)), 12);
  EXPECT_TRUE(DuplicateHandle(process, remote, process, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(DuplicateHandle(process, remote, process, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "closed in the peer already";
  EXPECT_EQ(SendMessageW(window, WM_APP, 0, reinterpret_cast<LPARAM>(remote)), -1) << "the peer cannot map it";
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_TRUE(TerminateProcess(peer.process(), 0));
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "an opened process is signalled when it ends";
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr), nullptr);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(process);
}

TEST(MessageWindow, EntryLeftByAnEndedProcessWithAReusedIdIsIgnoredAndRemoved) {
  const std::wstring name = UniqueName(L"Stale");
  const auto folder = CSessionFolder::Get("windows");
  ASSERT_TRUE(folder);
  const auto file = *folder / (std::to_string(GetCurrentProcessId()) + ".4000000000");
  ASSERT_NE(Register(name), 0);
  HWND live = Create(name, L"");  // makes the folder
  std::ofstream(file) << WideToUtf8Text(name) << '\0' << '\0' << "1 1";
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr), live);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, live, name.c_str(), nullptr), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
  DestroyWindow(live);
  UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
}

TEST(MessageQueue, PostedMessagesComeInOrderAndQuitEndsTheLoop) {
  const std::wstring name = UniqueName(L"Posted");
  ASSERT_NE(Register(name), 0);
  HWND window = Create(name, L"");
  EXPECT_TRUE(PostMessageW(window, WM_APP, 1, 0));
  EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 2, 0));
  PostQuitMessage(5);
  MSG message{};
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(DispatchMessageW(&message), 2);
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.message, WM_USER);
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.wParam, 5u);
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  DestroyWindow(window);
  UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
}

// The process's channel (its socket and accepting thread) lives while the process has windows, so that code
// unloaded with its last window leaves nothing running.
TEST(MessageWindow, TheProcessChannelServesWhileAWindowExists) {
  const std::wstring name = UniqueName(L"Channel");
  ASSERT_NE(Register(name), 0);
  const auto socket = *CSessionFolder::Get("channels") / (std::to_string(GetCurrentProcessId()) + ".sock");
  ASSERT_FALSE(std::filesystem::exists(socket));
  HWND first = Create(name, L"");
  HWND second = Create(name, L"");
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_TRUE(DestroyWindow(first));
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_FALSE(std::filesystem::exists(socket));
  HWND again = Create(name, L"");  // and serves again with the next
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_TRUE(DestroyWindow(again));
  EXPECT_FALSE(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(socket));
  UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
}

// A loop that waits on the queue's descriptor, as an event loop of descriptors does, instead of GetMessageW.
TEST(MessageQueue, ADescriptorLoopGetsSentAndPostedMessagesWithoutWaiting) {
  const std::wstring name = UniqueName(L"Peek");
  ASSERT_NE(Register(name), 0);
  std::promise<HWND> created;
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread loop([&] {
    HWND window = Create(name, L"");
    const int descriptor = GetMessageQueueDescriptor();
    created.set_value(descriptor >= 0 ? window : nullptr);
    while (!stop) {
      pollfd wait{descriptor, POLLIN, 0};
      if (poll(&wait, 1, 5000) != 1) break;
      uint64_t count;
      ASSERT_EQ(read(descriptor, &count, sizeof count), static_cast<ssize_t>(sizeof count));
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_USER) ++posted;
        if (message.message == WM_QUIT) stop = true;
        DispatchMessageW(&message);
      }
    }
    DestroyWindow(window);
  });
  HWND window = created.get_future().get();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessageW(window, WM_APP, 21, 0), 42);
  EXPECT_NE(g_procedureThread.load(), GetCurrentThreadId());
  EXPECT_TRUE(PostMessageW(window, WM_USER, 0, 0));
  EXPECT_TRUE(PostMessageW(window, WM_QUIT, 0, 0));
  loop.join();
  EXPECT_EQ(posted.load(), 1);
  UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
}

TEST(MessageQueue, PeekingLeavesThePostedMessageWithoutRemoval) {
  MSG message{};
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 7, 0));
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 1, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace Platform
