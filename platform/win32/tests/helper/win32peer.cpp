// The other process of the platform layer's cross-process tests.
//   win32peer mutex <name> <marker file>   takes the named mutex, creates the marker, then sleeps
//   win32peer window <class> [threadless]  runs a message-only window until killed:
//                                          WM_APP + 1 answers wParam * 2; WM_APP maps the mapping
//                                          handle in lParam and answers the length of its text;
//                                          "threadless": the next thread it makes fails to start
//   win32peer args <file> [arguments...]   writes its arguments, one a line, to the file
#include <cstring>
#include <fstream>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/filemapping.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/mutex.h"
#include "platform/win32/process.h"
#include "platform/win32/processchannel.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/wait.h"

using namespace Platform;

namespace {

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 1) return static_cast<LRESULT>(wParam * 2);
  if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
  const auto* view = static_cast<const char*>(MapViewOfFile(reinterpret_cast<HANDLE>(lParam), FILE_MAP_READ, 0, 0, 0));
  if (!view) return -1;
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(view, &info, sizeof info);
  const LRESULT length = static_cast<LRESULT>(strnlen(view, info.RegionSize));
  UnmapViewOfFile(view);
  return length;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "mutex" && argc == 4) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWideText(argv[2]).c_str());
    if (!mutex || WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED) return 2;
    std::ofstream(argv[3]) << "held";
    Sleep(INFINITE);
  }
  if (mode == "window" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "threadless") == 0))) {
    const std::wstring name = Utf8ToWideText(argv[2]);
    // Armed before the window can be found: the channel's reading thread is made first, so the next thread
    // is the worker of the first request.
    if (argc == 4 && CProcessChannel::Listen()) CFailureInjection::FailNextCall("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name.c_str();
    if (!RegisterClassExW(&windowClass)) return 2;
    if (!CreateWindowExW(0, name.c_str(), name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                         nullptr))
      return 3;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
  }
  if (mode == "args" && argc >= 3) {
    std::ofstream out(argv[2]);
    for (int i = 3; i < argc; ++i) out << argv[i] << '\n';
    return argc - 3;
  }
  return 1;
}
