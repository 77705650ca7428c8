/*
 * Gives threads message queues, and windows whose procedures run on the thread that made them. A
 * sent message runs at once on the window's own thread; from another thread it waits in the
 * owner's queue until NextMessage runs it and wakes the sender, and for another process it goes
 * through CProcessChannel. NextMessage also hands out posted messages and the quit. Windows are
 * published as files in a session folder, where other processes find them. One mutex guards
 * classes, windows and the list of queues, the dispatcher's lock guards queue contents, and the
 * code here takes them one after the other, not nested.
 */
#include "platform/win32/messagewindow.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/win32/clock.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/processchannel.h"
#include "platform/win32/processobject.h"
#include "platform/win32/sessionfolder.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/thread.h"

namespace Platform {
namespace {

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// A window handle: the owning process's id in the upper half, the window's number in the lower.
HWND MakeHandle(DWORD pid, uint32_t id) { return reinterpret_cast<HWND>((static_cast<uint64_t>(pid) << 32) | id); }
DWORD ProcessOf(HWND window) { return static_cast<DWORD>(reinterpret_cast<uint64_t>(window) >> 32); }
uint32_t NumberOf(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uint64_t>(window)); }
DWORD OwnProcess() { return static_cast<DWORD>(getpid()); }

// Shared by the waiting sender and the receiving thread, so it outlives its removal from the
// queue. Once queued, `result` and `done` change only under the dispatcher's lock.
struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

// Guarded by the dispatcher's lock, so that waiting for a message is a layer wait like any other.
class CMessageQueue {
 public:
  // Windows hold the queue too, so the descriptor closes with the last reference to the queue.
  // Callers that were given the descriptor must not close it themselves.
  ~CMessageQueue() {
    if (descriptor >= 0) close(descriptor);
  }
  // Wakes the thread's GetMessageW, and its descriptor's loop; under the dispatcher's lock.
  void Wake() {
    CDispatcher::NotifyAll();
    if (descriptor >= 0) {
      const uint64_t one = 1;
      // The result can be ignored: a non-blocking eventfd refuses the write only when its counter
      // is full, and then it is readable anyway.
      [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
    }
  }

  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  bool ended = false;  // the thread has ended: nothing is delivered any more
  int descriptor = -1;  // eventfd, made on request
};

// `className` keeps the spelling given, for publishing; `classKey` is its lower-case form, for
// finding the class again. The procedure is copied from the class at creation. `userData` is
// atomic because it is read and written without a lock.
struct Window {
  uint32_t id;
  std::wstring className;
  std::wstring classKey;
  HINSTANCE instance;
  WNDPROC procedure;
  DWORD threadId;
  std::shared_ptr<CMessageQueue> queue;
  std::atomic<LONG_PTR> userData{0};
};

struct WindowClass {
  WNDPROC procedure;
  int windows = 0;
};

// Windows are held by shared_ptr so that a caller can go on using one after the mutex is released,
// even if it is destroyed meanwhile. Queues are held weakly: the list finds them but does not keep
// them alive. Numbers start at 1.
struct State {
  std::mutex mutex;
  std::map<std::pair<std::wstring, HINSTANCE>, WindowClass> classes;
  std::map<uint32_t, std::shared_ptr<Window>> windows;
  std::map<DWORD, std::weak_ptr<CMessageQueue>> queues;
  uint32_t nextId = 1;
};

// Kept while a window or a thread's queue is left, as their threads may still deliver while the process exits;
// a module unloaded once its windows and their threads are gone takes its state with it.
class CStateHolder {
 public:
  ~CStateHolder() {
    {
      std::lock_guard lock(state->mutex);
      if (!state->windows.empty() || !state->queues.empty()) return;
    }
    delete state;
  }
  State* const state = new State;
};

State& Windows() {
  static CStateHolder holder;
  return *holder.state;
}

// The calling thread's queue, made on first use and ended with the thread.
class CThreadQueue {
 public:
  CThreadQueue() : queue_(std::make_shared<CMessageQueue>()), threadId_(GetCurrentThreadId()) {
    std::lock_guard lock(Windows().mutex);
    Windows().queues[threadId_] = queue_;
  }
  // The order matters: the queue first leaves the list, so that PostThreadMessageW finds it no
  // more, and is then marked ended for those who already hold a pointer to it.
  ~CThreadQueue() {
    {
      std::lock_guard lock(Windows().mutex);
      Windows().queues.erase(threadId_);
    }
    std::lock_guard lock(CDispatcher::Mutex());
    queue_->ended = true;
    // Senders blocked in Deliver would otherwise wait forever; they wake with the result still 0.
    for (auto& sent : queue_->sent) sent->done = true;
    queue_->sent.clear();
    CDispatcher::NotifyAll();
  }
  const std::shared_ptr<CMessageQueue> queue_;
  const DWORD threadId_;
};

// The first call on a thread creates and registers its queue. A thread that has not come through
// here has no queue, and thread messages to it fail.
std::shared_ptr<CMessageQueue> CurrentQueue() {
  thread_local CThreadQueue queue;
  return queue.queue_;
}

// Null for handles of other processes, for the null handle, and for windows already destroyed. The
// lock covers the lookup only.
std::shared_ptr<Window> FindLocal(HWND window) {
  if (ProcessOf(window) != OwnProcess()) return nullptr;
  auto& state = Windows();
  std::lock_guard lock(state.mutex);
  auto it = state.windows.find(NumberOf(window));
  return it == state.windows.end() ? nullptr : it->second;
}

// Checks neither thread nor lock. Callers must be on the window's thread and hold neither lock,
// since the procedure may call back into the functions here.
LRESULT CallProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam) {
  return window->procedure(MakeHandle(OwnProcess(), window->id), message, wParam, lParam);
}

// Runs the message on the window's thread: at once when that is the caller, else through its queue.
LRESULT Deliver(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam, DWORD& error) {
  error = ERROR_SUCCESS;
  if (window->threadId == GetCurrentThreadId()) return CallProcedure(window, message, wParam, lParam);
  auto sent = std::make_shared<SentMessage>(SentMessage{MakeHandle(OwnProcess(), window->id), message, wParam, lParam});
  auto& queue = *window->queue;
  std::unique_lock lock(CDispatcher::Mutex());
  // Tested under the same lock in which CThreadQueue sets it, so a message is either refused here
  // or queued early enough to be marked done when the thread ends.
  if (queue.ended) {
    error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  queue.sent.push_back(sent);
  queue.Wake();
  while (!sent->done) CDispatcher::WaitUntil(lock, std::nullopt, "SendMessage");
  return sent->result;
}

// The files that make windows visible to other processes: <pid>.<id> holding class, NUL, title, NUL, thread
// id, blank, the process's start time (so that an entry left by an ended process whose id was reused is
// recognised as stale).
struct WindowEntry {
  DWORD pid;
  uint32_t id;
  std::wstring className;
  std::wstring title;
  DWORD threadId;
  ULONGLONG startTime;
};

std::optional<std::filesystem::path> WindowFolder() { return CSessionFolder::Get("windows"); }

bool Publish(const Window& window, const std::wstring& title) {
  auto folder = WindowFolder();
  if (!folder) return false;
  const std::string name = std::to_string(OwnProcess()) + "." + std::to_string(window.id);
  // Written under a temporary name and then renamed, so that a reader in another process does not
  // meet a half-written entry under the final name.
  const auto temporary = *folder / (name + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << WideToUtf8Text(window.className) << '\0' << WideToUtf8Text(title) << '\0' << window.threadId << ' '
        << GetProcessStartTime(OwnProcess());
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, *folder / name, ec);
  return !ec;
}

// Errors are ignored on purpose: a window whose creation failed has no file yet, and removing
// nothing is fine.
void Withdraw(uint32_t id) {
  if (auto folder = WindowFolder()) {
    std::error_code ec;
    std::filesystem::remove(*folder / (std::to_string(OwnProcess()) + "." + std::to_string(id)), ec);
  }
}

std::optional<WindowEntry> ReadEntry(const std::filesystem::path& file, DWORD pid, uint32_t id) {
  std::ifstream in(file, std::ios::binary);
  std::string className, title;
  unsigned long thread = 0;
  unsigned long long startTime = 0;
  // Reads in the order Publish writes. An empty title still counts as read, because its closing
  // NUL is there; a missing part makes the whole entry unreadable.
  if (!std::getline(in, className, '\0') || !std::getline(in, title, '\0') || !(in >> thread >> startTime))
    return std::nullopt;
  return WindowEntry{pid, id, Utf8ToWideText(className), Utf8ToWideText(title), static_cast<DWORD>(thread), startTime};
}

// Every published window of a running process, in (process, number) order; entries of ended processes
// are removed.
std::vector<WindowEntry> ListWindows() {
  std::vector<WindowEntry> entries;
  auto folder = WindowFolder();
  if (!folder) return entries;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(*folder, ec)) {
    const std::string name = item.path().filename().string();
    unsigned long pid = 0, id = 0;
    char extra = 0;
    // Exactly two conversions are wanted. "1234.1" gives 2, while "1234.1.tmp" gives 3, as the
    // second dot lands in `extra`, so files still being written are passed over.
    if (std::sscanf(name.c_str(), "%lu.%lu%c", &pid, &id, &extra) != 2) continue;
    auto entry = ReadEntry(item.path(), static_cast<DWORD>(pid), static_cast<uint32_t>(id));
    if (!entry) continue;  // damaged
    if (entry->startTime != GetProcessStartTime(entry->pid)) {
      std::filesystem::remove(item.path(), ec);
      continue;
    }
    entries.push_back(std::move(*entry));
  }
  // Directory order is unspecified, and FindWindowExW needs a steady order to continue after a
  // given window. The comparison is by number: 90.2 comes before 1000.1, although as text it would
  // come after.
  std::sort(entries.begin(), entries.end(),
            [](const WindowEntry& a, const WindowEntry& b) { return std::tie(a.pid, a.id) < std::tie(b.pid, b.id); });
  return entries;
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  // An injected code fails the call before any state has changed; the other functions that ask
  // CFailureInjection do the same.
  if (auto code = CFailureInjection::Take("RegisterClassExW")) return Fail<ATOM>(*code, 0);
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || !*windowClass->lpszClassName)
    return Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  auto& state = Windows();
  std::lock_guard lock(state.mutex);
  // The module is part of the key, so two modules can each register a class of the same name.
  const auto key = std::make_pair(Lower(windowClass->lpszClassName), windowClass->hInstance);
  if (state.classes.count(key)) return Fail<ATOM>(ERROR_CLASS_ALREADY_EXISTS, 0);
  state.classes[key] = WindowClass{windowClass->lpfnWndProc};
  return static_cast<ATOM>(0xC000 + state.classes.size());
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  if (auto code = CFailureInjection::Take("UnregisterClassW")) return Fail<BOOL>(*code, FALSE);
  if (!className) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  auto& state = Windows();
  std::lock_guard lock(state.mutex);
  auto it = state.classes.find(std::make_pair(Lower(className), instance));
  if (it == state.classes.end()) return Fail<BOOL>(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  // The count is raised by CreateWindowExW and lowered by DestroyWindow, which looks the class up
  // again by its key.
  if (it->second.windows > 0) return Fail<BOOL>(ERROR_CLASS_HAS_WINDOWS, FALSE);
  state.classes.erase(it);
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  if (auto code = CFailureInjection::Take("CreateWindowExW")) return Fail<HWND>(*code, nullptr);
  if (parent != HWND_MESSAGE) return Fail<HWND>(ERROR_NOT_SUPPORTED, nullptr);
  if (!className) return Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
  // Taken before the window exists, and given back by StopListening on the unknown-class path
  // below or by DestroyWindow later. Each successful Listen needs exactly one such call.
  if (!CProcessChannel::Listen()) return Fail<HWND>(ERROR_ACCESS_DENIED, nullptr);
  auto window = std::make_shared<Window>();
  window->className = className;
  window->classKey = Lower(className);
  window->instance = instance;
  window->threadId = GetCurrentThreadId();
  window->queue = CurrentQueue();
  auto& state = Windows();
  {
    std::lock_guard lock(state.mutex);
    auto it = state.classes.find(std::make_pair(window->classKey, instance));
    if (it == state.classes.end()) {
      CProcessChannel::StopListening();
      return Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
    }
    window->procedure = it->second.procedure;
    window->id = state.nextId++;
    ++it->second.windows;
    // Entered before the procedure first runs, so that the procedure can already use its handle,
    // for example with SetWindowLongPtrW during WM_NCCREATE.
    state.windows[window->id] = window;
  }
  const std::wstring title = windowName ? windowName : L"";
  // The values follow the member order of CREATESTRUCTW, with height before width and y before x.
  // The struct lives on this stack frame, so a procedure must not keep the pointer after
  // WM_CREATE.
  CREATESTRUCTW create{parameter, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
  const auto lParam = reinterpret_cast<LPARAM>(&create);
  const HWND handle = MakeHandle(OwnProcess(), window->id);
  // Each step runs only if the one before succeeded. Publishing comes last, so other processes
  // cannot find a window whose procedure has refused it.
  if (!CallProcedure(window, WM_NCCREATE, 0, lParam) || CallProcedure(window, WM_CREATE, 0, lParam) == -1 ||
      !Publish(*window, title)) {
    // Takes back the table entry, the class count and the hold on the channel. The procedure
    // therefore sees WM_DESTROY and WM_NCDESTROY even after it refused WM_NCCREATE.
    DestroyWindow(handle);
    return Fail<HWND>(ERROR_ACCESS_DENIED, nullptr);
  }
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL DestroyWindow(HWND handle) {
  if (auto code = CFailureInjection::Take("DestroyWindow")) return Fail<BOOL>(*code, FALSE);
  // A null handle has process id 0 and so also lands here; it is told apart to report an invalid
  // handle instead of denied access.
  if (ProcessOf(handle) != OwnProcess()) return Fail<BOOL>(handle ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE, FALSE);
  auto window = FindLocal(handle);
  if (!window) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (window->threadId != GetCurrentThreadId()) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  // Withdrawn first, so that other processes stop finding the window before its procedure tears
  // down its data.
  Withdraw(window->id);
  CallProcedure(window, WM_DESTROY, 0, 0);
  CallProcedure(window, WM_NCDESTROY, 0, 0);
  auto& state = Windows();
  {
    std::lock_guard lock(state.mutex);
    // Erased only after both messages, so the handle and its user data still work inside the
    // procedure. The local shared_ptr keeps the Window alive for the lines below.
    state.windows.erase(window->id);
    auto it = state.classes.find(std::make_pair(window->classKey, window->instance));
    if (it != state.classes.end()) --it->second.windows;
  }
  CProcessChannel::StopListening();  // each window holds the channel
  return TRUE;
}

LRESULT DefWindowProcW(HWND, UINT message, WPARAM, LPARAM) { return message == WM_NCCREATE ? TRUE : 0; }

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  if (auto code = CFailureInjection::Take("FindWindowExW")) return Fail<HWND>(*code, nullptr);
  if (parent != HWND_MESSAGE) return Fail<HWND>(ERROR_FILE_NOT_FOUND, nullptr);
  const std::wstring wantedClass = className ? Lower(className) : L"";
  const std::wstring wantedTitle = windowName ? Lower(windowName) : L"";
  // With `childAfter`, entries are skipped up to and including that window. If it is no longer
  // listed, `searching` stays false and nothing is found.
  bool searching = childAfter == nullptr;
  for (const auto& entry : ListWindows()) {
    const HWND handle = MakeHandle(entry.pid, entry.id);
    if (!searching) {
      searching = handle == childAfter;
      continue;
    }
    if (className && Lower(entry.className) != wantedClass) continue;
    if (windowName && Lower(entry.title) != wantedTitle) continue;
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  return Fail<HWND>(ERROR_FILE_NOT_FOUND, nullptr);
}

// Windows of this process are answered from memory, even before they are published; for others the
// published entries are read. On failure `*processId` is left unchanged.
DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  if (auto window = FindLocal(handle)) {
    if (processId) *processId = OwnProcess();
    return window->threadId;
  }
  if (ProcessOf(handle) != OwnProcess()) {
    for (const auto& entry : ListWindows()) {
      if (entry.pid != ProcessOf(handle) || entry.id != NumberOf(handle)) continue;
      if (processId) *processId = entry.pid;
      return entry.threadId;
    }
  }
  return Fail<DWORD>(ERROR_INVALID_WINDOW_HANDLE, 0);
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto code = CFailureInjection::Take("SendMessageW")) return Fail<LRESULT>(*code, 0);
  // Starts as a failure, so a path that delivers nothing, such as an unknown window or a channel
  // call without an answer, reports it unchanged.
  DWORD error = ERROR_INVALID_WINDOW_HANDLE;
  LRESULT result = 0;
  if (ProcessOf(handle) == OwnProcess()) {
    if (auto window = FindLocal(handle)) result = Deliver(window, message, wParam, lParam, error);
  } else if (handle && handle != HWND_MESSAGE) {
    std::vector<BYTE> payload;
    // The receiver must read window number, message, wParam and lParam in this order; the answer
    // holds the result and then the error. Parameters travel as plain values, so a pointer among
    // them means nothing in the other process.
    AppendValue(payload, NumberOf(handle));
    AppendValue(payload, message);
    AppendValue(payload, wParam);
    AppendValue(payload, lParam);
    if (auto answer = CProcessChannel::Call(ProcessOf(handle), CProcessChannel::Request::SendMessage, payload)) {
      size_t offset = 0;
      if (!ReadValue(*answer, offset, result) || !ReadValue(*answer, offset, error)) error = ERROR_INVALID_WINDOW_HANDLE;
    }
  }
  SetLastError(error);
  return error == ERROR_SUCCESS ? result : 0;
}

LRESULT DeliverSentMessage(uint32_t id, UINT message, WPARAM wParam, LPARAM lParam, DWORD& error) {
  error = ERROR_INVALID_WINDOW_HANDLE;
  auto window = FindLocal(MakeHandle(OwnProcess(), id));
  return window ? Deliver(window, message, wParam, lParam, error) : 0;
}

namespace {

// FALSE means that the owning thread has ended; each caller turns that into its own error code.
BOOL Post(const std::shared_ptr<CMessageQueue>& queue, const MSG& message) {
  std::lock_guard lock(CDispatcher::Mutex());
  if (queue->ended) return FALSE;
  queue->posted.push_back(message);
  queue->Wake();
  return TRUE;
}

}  // namespace

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto code = CFailureInjection::Take("PostMessageW")) return Fail<BOOL>(*code, FALSE);
  auto window = FindLocal(handle);
  if (!window) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!Post(window->queue, MSG{handle, message, wParam, lParam, GetTickCount(), {}}))
    return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto code = CFailureInjection::Take("PostThreadMessageW")) return Fail<BOOL>(*code, FALSE);
  std::shared_ptr<CMessageQueue> queue;
  {
    std::lock_guard lock(Windows().mutex);
    auto it = Windows().queues.find(threadId);
    // Only the pointer is taken under this mutex; Post then takes the dispatcher's lock by itself.
    // An entry whose queue is already gone gives null and is reported as an unknown thread.
    if (it != Windows().queues.end()) queue = it->second.lock();
  }
  if (!queue || !Post(queue, MSG{nullptr, message, wParam, lParam, GetTickCount(), {}}))
    return Fail<BOOL>(ERROR_INVALID_THREAD_ID, FALSE);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto queue = CurrentQueue();
  std::lock_guard lock(CDispatcher::Mutex());
  // A flag and not a queued message, so messages posted before or after it are still handed out
  // first. A second call before the quit is taken replaces the exit code.
  queue->quit = true;
  queue->quitCode = exitCode;
  queue->Wake();
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  auto window = FindLocal(handle);
  if (!window) return Fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (index != GWLP_USERDATA) return Fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
  // The previous value may itself be 0, so callers can tell success from failure only by the last
  // error.
  SetLastError(ERROR_SUCCESS);
  return window->userData.exchange(value);
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  auto window = FindLocal(handle);
  if (!window) return Fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (index != GWLP_USERDATA) return Fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
  SetLastError(ERROR_SUCCESS);
  return window->userData.load();
}

namespace {

// GetMessageW and PeekMessageW: runs the sent messages, then takes (or looks at) the next posted message
// or the quit; without `wait`, false when there is none.
bool NextMessage(MSG* message, bool wait, bool remove) {
  auto queue = CurrentQueue();
  std::unique_lock lock(CDispatcher::Mutex());
  for (;;) {
    // Tested again after each message, as more may arrive while the lock is released. Removing the
    // message before running it keeps a nested message loop in the procedure from running it
    // twice.
    while (!queue->sent.empty()) {
      auto sent = queue->sent.front();
      queue->sent.pop_front();
      lock.unlock();
      auto target = FindLocal(sent->window);
      // A window destroyed after the message was queued gives 0, and the sender is still released.
      const LRESULT result = target ? CallProcedure(target, sent->message, sent->wParam, sent->lParam) : 0;
      lock.lock();
      sent->result = result;
      sent->done = true;
      CDispatcher::NotifyAll();
    }
    if (!queue->posted.empty()) {
      *message = queue->posted.front();
      if (remove) queue->posted.pop_front();
      return true;
    }
    if (queue->quit) {
      // With PM_NOREMOVE the flag stays set, so the next call reports the quit again.
      if (remove) queue->quit = false;
      *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, GetTickCount(), {}};
      return true;
    }
    if (!wait) return false;
    // Any wake-up leads back to the top, so sent messages are run before the posted ones are
    // looked at again.
    CDispatcher::WaitUntil(lock, std::nullopt, "GetMessage");
  }
}

}  // namespace

// Bad arguments give -1, which is not FALSE, so a loop should test for a result above 0. A WM_QUIT
// that was posted as an ordinary message ends the loop as well.
BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  if (!message || window || filterMin || filterMax) return Fail<BOOL>(ERROR_INVALID_PARAMETER, -1);
  NextMessage(message, true, true);
  return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (!message || window || filterMin || filterMax) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // TRUE for WM_QUIT too, unlike GetMessageW, so callers must look at the message itself.
  return NextMessage(message, false, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

int GetMessageQueueDescriptor() {
  auto queue = CurrentQueue();
  std::lock_guard lock(CDispatcher::Mutex());
  if (queue->descriptor < 0) {
    // The eventfd adds up its writes: three wake-ups before a read give the value 3, and one read
    // resets it to 0. One read can thus stand for several messages, which is why the loop must
    // take them all.
    queue->descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (queue->descriptor < 0) return Fail<int>(ERROR_NOT_ENOUGH_MEMORY, -1);
    // What arrived before the descriptor existed is waiting too.
    if (!queue->sent.empty() || !queue->posted.empty() || queue->quit) queue->Wake();
  }
  return queue->descriptor;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

// Messages from PostThreadMessageW and WM_QUIT carry a null window and give 0 here, so a loop must
// handle them before dispatching. The procedure runs on the calling thread.
LRESULT DispatchMessageW(const MSG* message) {
  if (!message) return 0;
  auto window = FindLocal(message->hwnd);
  return window ? CallProcedure(window, message->message, message->wParam, message->lParam) : 0;
}

BOOL AllowSetForegroundWindow(DWORD processId) {
  if (auto code = CFailureInjection::Take("AllowSetForegroundWindow")) return Fail<BOOL>(*code, FALSE);
  if (!IsProcessRunning(processId)) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  return TRUE;
}

}  // namespace Platform
