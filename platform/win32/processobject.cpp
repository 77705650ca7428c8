#include "platform/win32/processobject.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/failureinjection.h"
#include "platform/win32/filemapping.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/processchannel.h"
#include "platform/win32/stringconversion.h"

extern char** environ;

namespace Platform {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program token: quoted, or up to the first blank. `rest` receives the text after it.
std::wstring ProgramToken(const std::wstring& line, std::wstring& rest) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  std::wstring token;
  if (i < line.size() && line[i] == L'"') {
    const size_t end = line.find(L'"', i + 1);
    token = line.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1);
    i = end == std::wstring::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) token += line[i++];
  }
  rest = line.substr(i);
  return token;
}

// Arguments by the usual rules: 2n backslashes before a quote give n and the quote groups; 2n+1 give n
// and a literal quote; other backslashes are literal.
std::vector<std::wstring> SplitArguments(const std::wstring& text) {
  std::vector<std::wstring> arguments;
  std::wstring current;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\\') {
      size_t count = 0;
      while (i < text.size() && text[i] == L'\\') ++count, ++i;
      if (i < text.size() && text[i] == L'"') {
        current.append(count / 2, L'\\');
        if (count % 2) {
          current += L'"';
        } else {
          quoted = !quoted;
        }
      } else {
        current.append(count, L'\\');
        --i;
      }
      any = true;
    } else if (c == L'"') {
      quoted = !quoted;
      any = true;
    } else if (IsBlank(c) && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

void Reap(std::shared_ptr<CProcessObject> process) {
  int status = 0;
  while (waitpid(static_cast<pid_t>(process->pid), &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(CDispatcher::Mutex());
  if (process->terminated && WIFSIGNALED(status))
    process->exitCode = process->terminateCode;
  else if (WIFEXITED(status))
    process->exitCode = static_cast<DWORD>(WEXITSTATUS(status));
  else
    process->exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
  process->ended = true;
  CDispatcher::NotifyAll();
}

bool IsSelf(HANDLE process) {
  if (process == GetCurrentProcess()) return true;
  auto object = CHandleTable::FindAs<CProcessObject>(process);
  return object && object->pid == static_cast<DWORD>(getpid());
}

}  // namespace

bool CProcessObject::IsSignaled(DWORD) const { return ended || (!child && !IsProcessRunning(pid)); }

bool IsProcessRunning(DWORD processId) {
  if (processId == 0 || processId > static_cast<DWORD>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

ULONGLONG GetProcessStartTime(DWORD processId) {
  std::ifstream in("/proc/" + std::to_string(processId) + "/stat");
  // One line; getline reports a read failure (the process ending meanwhile) through the stream state, where
  // reading through stream iterators would throw.
  std::string text;
  std::getline(in, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  if (auto code = CFailureInjection::Take("OpenProcess")) return Fail<HANDLE>(*code, nullptr);
  if (!IsProcessRunning(processId)) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  struct stat info {};
  if (stat(("/proc/" + std::to_string(processId)).c_str(), &info) != 0 || info.st_uid != geteuid())
    return Fail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  SetLastError(ERROR_SUCCESS);
  return CHandleTable::Insert(std::make_shared<CProcessObject>(processId, false));
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW*,
                    PROCESS_INFORMATION* information) {
  if (auto code = CFailureInjection::Take("CreateProcessW")) return Fail<BOOL>(*code, FALSE);
  if (environment || !information || (!applicationName && !commandLine))
    return Fail<BOOL>(environment ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER, FALSE);
  std::wstring rest;
  const std::wstring first = ProgramToken(commandLine ? commandLine : applicationName, rest);
  const std::wstring program = applicationName ? applicationName : first;
  if (program.empty()) return Fail<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
  std::vector<std::string> arguments{WideToUtf8Text(first.empty() ? program : first)};
  for (const auto& argument : SplitArguments(rest)) arguments.push_back(WideToUtf8Text(argument));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (currentDirectory) posix_spawn_file_actions_addchdir_np(&actions, WideToUtf8Text(currentDirectory).c_str());
  pid_t pid = 0;
  const std::string path = WideToUtf8Text(program);
  const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return Fail<BOOL>(ErrorOfErrno(result), FALSE);

  auto process = std::make_shared<CProcessObject>(static_cast<DWORD>(pid), true);
  std::thread(Reap, process).detach();
  information->hProcess = CHandleTable::Insert(process);
  information->hThread = CHandleTable::Insert(process);
  information->dwProcessId = static_cast<DWORD>(pid);
  information->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  auto process = CHandleTable::FindAs<CProcessObject>(handle);
  if (!process || !exitCode) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  std::lock_guard lock(CDispatcher::Mutex());
  *exitCode = process->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
  if (auto code = CFailureInjection::Take("TerminateProcess")) return Fail<BOOL>(*code, FALSE);
  auto process = CHandleTable::FindAs<CProcessObject>(handle);
  if (!process) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  {
    std::lock_guard lock(CDispatcher::Mutex());
    if (process->ended) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
    process->terminated = true;
    process->terminateCode = exitCode;
  }
  if (kill(static_cast<pid_t>(process->pid), SIGKILL) != 0) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD desiredAccess, BOOL, DWORD options) {
  if (auto code = CFailureInjection::Take("DuplicateHandle")) return Fail<BOOL>(*code, FALSE);
  if (!IsSelf(sourceProcess)) {
    auto peer = CHandleTable::FindAs<CProcessObject>(sourceProcess);
    if (!peer) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!(options & DUPLICATE_CLOSE_SOURCE) || targetHandle) return Fail<BOOL>(ERROR_NOT_SUPPORTED, FALSE);
    std::vector<BYTE> payload;
    AppendValue<uint64_t>(payload, reinterpret_cast<uint64_t>(sourceHandle));
    auto answer = CProcessChannel::Call(peer->pid, CProcessChannel::Request::CloseHandle, payload);
    size_t offset = 0;
    BOOL closed = FALSE;
    DWORD error = ERROR_INVALID_HANDLE;
    if (!answer || !ReadValue(*answer, offset, closed) || !ReadValue(*answer, offset, error) || !closed)
      return Fail<BOOL>(error, FALSE);
    return TRUE;
  }
  auto object = CHandleTable::Find(sourceHandle);
  if (!object) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  auto mapping = std::dynamic_pointer_cast<CFileMapping>(object);
  DWORD access = 0;
  if (mapping) {
    access = (options & DUPLICATE_SAME_ACCESS) ? mapping->access : desiredAccess;
    const DWORD rights = (mapping->access & FILE_MAP_WRITE) ? (mapping->access | FILE_MAP_READ) : mapping->access;
    if ((access & ~rights) != 0) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  }
  HANDLE result = nullptr;
  if (IsSelf(targetProcess)) {
    result = CHandleTable::Insert(mapping ? std::make_shared<CFileMapping>(mapping->memory, mapping->size, access)
                                          : object);
  } else {
    auto peer = CHandleTable::FindAs<CProcessObject>(targetProcess);
    if (!peer) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!mapping) return Fail<BOOL>(ERROR_NOT_SUPPORTED, FALSE);
    std::vector<BYTE> payload;
    AppendValue<ULONGLONG>(payload, mapping->size);
    AppendValue<DWORD>(payload, access);
    auto answer =
        CProcessChannel::Call(peer->pid, CProcessChannel::Request::AdoptMapping, payload, mapping->memory->Get());
    size_t offset = 0;
    uint64_t value = 0;
    DWORD error = ERROR_INVALID_HANDLE;
    if (!answer || !ReadValue(*answer, offset, value)) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (value == 0) return Fail<BOOL>(ReadValue(*answer, offset, error) ? error : ERROR_INVALID_HANDLE, FALSE);
    result = reinterpret_cast<HANDLE>(value);
  }
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(sourceHandle);
  if (targetHandle) *targetHandle = result;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace Platform
