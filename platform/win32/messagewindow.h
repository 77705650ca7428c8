#pragma once

#include "platform/win32/types.h"

// Window classes, message-only windows and window messages between threads and processes. Only
// message-only windows (parent HWND_MESSAGE) exist here. A window belongs to the thread that created it:
// its procedure runs on that thread, for sent messages inside that thread's GetMessageW. Windows of
// other processes of the same user are found by class name and reached through their process's channel
// (processchannel.h); a window handle carries its process id, so it means the same in every process.

namespace Platform {

struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
using HINSTANCE = HMODULE;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<intptr_t>(-3));
constexpr int GWLP_USERDATA = -21;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// Class names compare without regard to case. ERROR_CLASS_ALREADY_EXISTS while a class of that name is
// registered for the module; ERROR_INVALID_PARAMETER without a procedure or name.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// Only parent HWND_MESSAGE (else ERROR_NOT_SUPPORTED). ERROR_CANNOT_FIND_WND_CLASS for an unknown class.
// The procedure receives WM_NCCREATE (FALSE fails the creation) and WM_CREATE (-1 fails it) with a
// CREATESTRUCTW. The window can be found by other processes once this returns.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// From the owning thread only (ERROR_ACCESS_DENIED otherwise, and for windows of other processes);
// the procedure receives WM_DESTROY and WM_NCDESTROY.
BOOL DestroyWindow(HWND window);
// WM_NCCREATE gives TRUE, everything else 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Message-only windows (parent HWND_MESSAGE) of every process of the user, by class name and, when
// given, title; after `childAfter` when given. None: null with ERROR_FILE_NOT_FOUND.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
// The owning thread's id; 0 with ERROR_INVALID_WINDOW_HANDLE when the window does not exist.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
// Blocks until the window's procedure has returned, and gives its result; on delivery the last error is
// ERROR_SUCCESS. A window that does not exist (or whose process has ended): 0 with
// ERROR_INVALID_WINDOW_HANDLE.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Windows of this process only.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Windows of this process only; other values than GWLP_USERDATA give ERROR_INVALID_PARAMETER.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// The calling thread's message loop: runs sent messages, then gives the next posted one. Returns 0 for
// WM_QUIT. Filters are not supported (window and range must be 0).
BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
// The same without waiting: runs sent messages, then gives the next posted one (kept with PM_NOREMOVE);
// FALSE when none is there. Filters as for GetMessageW (ERROR_INVALID_PARAMETER, FALSE).
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// For event loops that wait on descriptors (Linux only): a descriptor of the calling thread's queue that
// becomes readable when a message is sent or posted to it, or a quit is asked. The loop reads it empty
// (8 bytes), then takes every message with PeekMessageW. It lives as long as the thread; -1 when it cannot
// be made (ERROR_NOT_ENOUGH_MEMORY).
int GetMessageQueueDescriptor();
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
// Any process id that exists; there is no foreground here to hand on.
BOOL AllowSetForegroundWindow(DWORD processId);

// Runs a message sent from another process to window `id` of this process on the window's thread.
LRESULT DeliverSentMessage(uint32_t id, UINT message, WPARAM wParam, LPARAM lParam, DWORD& error);

}  // namespace Platform
