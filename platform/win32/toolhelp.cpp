/*
 * Lists processes by walking the numeric directories of /proc once, then hands the result out
 * entry by entry. Creating the snapshot fills a vector from each process's stat and exe or comm
 * files and puts it behind a handle. The first and next calls share one helper that copies an
 * entry and moves the cursor, so they report processes as they were when read.
 */
#include "platform/win32/toolhelp.h"

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

// The entries are complete before the handle exists and are not changed afterwards; the mutex
// keeps threads sharing a handle from moving the cursor at the same time.
class CProcessSnapshot : public CKernelObject {
 public:
  std::mutex mutex;
  std::vector<PROCESSENTRY32W> entries;
  size_t next = 0;
};

std::wstring ExecutableName(const std::filesystem::path& folder) {
  std::error_code ec;
  std::string target = std::filesystem::read_symlink(folder / "exe", ec).string();
  // Linux appends this mark to the link's target when the running executable's file has been
  // removed.
  const std::string deleted = " (deleted)";
  if (!ec && target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  if (!ec) return Utf8ToWideText(std::filesystem::path(target).filename().string());
  // The link could not be read. If comm cannot be read either, the name stays empty and the caller
  // drops the process.
  std::ifstream comm(folder / "comm");
  std::string name;
  std::getline(comm, name);
  return Utf8ToWideText(name);
}

// Parent id and thread count from /proc/<pid>/stat (fields 4 and 20, counted after the name's ')').
void ReadStat(const std::filesystem::path& folder, PROCESSENTRY32W& entry) {
  std::ifstream in(folder / "stat");
  // One line; getline reports a read failure (the process ending meanwhile) through the stream state, where
  // reading through stream iterators would throw.
  std::string text;
  std::getline(in, text);
  // The name may itself contain spaces and parentheses, so only the last ')' ends it.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return;
  std::vector<std::string> fields;
  // Skips ") ", so fields[0] is field 3 of the line; field 4 is then fields[1] and field 20 is
  // fields[17].
  size_t i = close + 2;
  while (i < text.size()) {
    const size_t end = text.find(' ', i);
    fields.push_back(text.substr(i, end - i));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  if (fields.size() > 17) {
    entry.th32ParentProcessID = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    entry.cntThreads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
  }
}

BOOL Take(HANDLE handle, PROCESSENTRY32W* entry, bool first) {
  auto snapshot = CHandleTable::FindAs<CProcessSnapshot>(handle);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::lock_guard lock(snapshot->mutex);
  // Rewinding lets a caller walk the same snapshot again.
  if (first) snapshot->next = 0;
  if (snapshot->next >= snapshot->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // The copy overwrites the whole structure, so the size the caller passed in is put back
  // afterwards.
  const DWORD size = entry->dwSize;
  *entry = snapshot->entries[snapshot->next++];
  entry->dwSize = size;
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (auto code = CFailureInjection::Take("CreateToolhelp32Snapshot")) {
    SetLastError(*code);
    return INVALID_HANDLE_VALUE;
  }
  if (flags != TH32CS_SNAPPROCESS) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto snapshot = std::make_shared<CProcessSnapshot>();
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = item.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
    ReadStat(item.path(), entry);
    // Cutting to MAX_PATH - 1 characters leaves room for the terminator, which the copy below
    // includes through its + 1.
    const std::wstring exe = ExecutableName(item.path()).substr(0, MAX_PATH - 1);
    if (exe.empty()) continue;  // ended while being read
    std::wmemcpy(entry.szExeFile, exe.c_str(), exe.size() + 1);
    snapshot->entries.push_back(entry);
  }
  SetLastError(ERROR_SUCCESS);
  return CHandleTable::Insert(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) { return Take(snapshot, entry, true); }
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) { return Take(snapshot, entry, false); }

}  // namespace Platform
