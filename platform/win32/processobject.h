#pragma once

#include "platform/win32/kernelobject.h"

namespace Platform {

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_DUP_HANDLE = 0x0040;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// A process: waitable, signalled once it has ended. Processes started here are reaped and keep their
// exit code; others are watched by polling.
class CProcessObject : public CWaitableObject {
 public:
  CProcessObject(DWORD pid, bool child) : pid(pid), child(child) {}
  bool IsSignaled(DWORD) const override;
  bool Acquire(DWORD) override { return false; }
  bool IsCrossProcess() const override { return !child; }

  const DWORD pid;
  const bool child;
  bool ended = false;          // under the dispatcher's lock
  DWORD exitCode = 259;        // STILL_ACTIVE until the child ends
  DWORD terminateCode = 0;     // the code TerminateProcess asked for
  bool terminated = false;
};

// True when a process with this id exists (of any user).
bool IsProcessRunning(DWORD processId);
// When the process started (clock ticks since boot), telling a process from a later one with its id;
// 0 when it does not exist.
ULONGLONG GetProcessStartTime(DWORD processId);

// The pseudo handle of the calling process.
HANDLE GetCurrentProcess();
// ERROR_INVALID_PARAMETER for a process that does not exist, ERROR_ACCESS_DENIED for another user's.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Starts a real process. Without `applicationName` the program is the command line's first token,
// quoted or up to the first blank (a path with blanks must be quoted); the remaining text is split
// into arguments by the usual rules (quotes group, backslashes escape quotes). The environment and
// standard handles are inherited; a given environment block gives ERROR_NOT_SUPPORTED. Errors:
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_INVALID_PARAMETER.
// hThread is a second handle to the process (its main thread ends with it) and dwThreadId its id.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Kills the process (SIGKILL); a child started here then reports `exitCode`.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// Within this process: any object (a mapping gets the requested rights). Into another process: file
// mappings only, passed through that process's channel (ERROR_NOT_SUPPORTED for other objects,
// ERROR_INVALID_HANDLE when the process has no channel). From another process: only closing
// (DUPLICATE_CLOSE_SOURCE without a target handle). ERROR_ACCESS_DENIED for rights the mapping lacks.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

}  // namespace Platform
