/*
 * Provides shared memory mappings on top of memfd and mmap. Creating a mapping puts its
 * descriptor, size and access rights behind a handle; mapping a view checks the request against
 * these and records the view's start and length in a process-wide map. Unmapping and querying work
 * from that map by address and need no handle.
 */
#include "platform/win32/filemapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

// The caller unmaps by address alone, but munmap also needs the length, so it is remembered here.
// The mutex guards the map.
struct Views {
  std::mutex mutex;
  std::map<uintptr_t, SIZE_T> lengths;  // view start -> length
};

Views& AllViews() {
  static Views views;
  return views;
}

}  // namespace

CFileDescriptor::~CFileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  if (auto code = CFailureInjection::Take("CreateFileMappingW")) return Fail<HANDLE>(*code, nullptr);
  if (file != INVALID_HANDLE_VALUE || (name && *name)) return Fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
  // The two halves form one 64-bit size: high 1 and low 0 ask for 4 GiB.
  const ULONGLONG size = (static_cast<ULONGLONG>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (size == 0 || (protect != PAGE_READONLY && protect != PAGE_READWRITE))
    return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  // Sealing has to be allowed at creation, or adding the seal below would fail. The close-on-exec
  // flag keeps the descriptor out of programs this process starts.
  const int fd = memfd_create("kestrune-mapping", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return Fail<HANDLE>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  // Owns the descriptor from here on, so the error return below closes it too.
  auto memory = std::make_shared<CFileDescriptor>(fd);
  // Sealed against shrinking, so that a process the mapping is passed to can trust its size.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0)
    return Fail<HANDLE>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  // The rights stay with the handle's object, where MapViewOfFile tests them; the memfd itself is
  // open for reading and writing either way.
  const DWORD access = protect == PAGE_READWRITE ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ;
  SetLastError(ERROR_SUCCESS);
  return CHandleTable::Insert(std::make_shared<CFileMapping>(std::move(memory), size, access));
}

LPVOID MapViewOfFile(HANDLE handle, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  if (auto code = CFailureInjection::Take("MapViewOfFile")) return Fail<LPVOID>(*code, nullptr);
  auto mapping = CHandleTable::FindAs<CFileMapping>(handle);
  if (!mapping) return Fail<LPVOID>(ERROR_INVALID_HANDLE, nullptr);
  // The rights are tested as bits: FILE_MAP_ALL_ACCESS (0x000F001F) contains 0x0002 and therefore
  // asks for a writable view.
  const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
  const bool read = write || (desiredAccess & FILE_MAP_READ) != 0;
  if (!read) return Fail<LPVOID>(ERROR_INVALID_PARAMETER, nullptr);
  // FILE_MAP_WRITE on a handle grants reading too.
  const bool mayRead = (mapping->access & (FILE_MAP_READ | FILE_MAP_WRITE)) != 0;
  const bool mayWrite = (mapping->access & FILE_MAP_WRITE) != 0;
  if ((write && !mayWrite) || !mayRead) return Fail<LPVOID>(ERROR_ACCESS_DENIED, nullptr);
  const ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
  if (offset % kAllocationGranularity != 0) return Fail<LPVOID>(ERROR_MAPPED_ALIGNMENT, nullptr);
  // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
  // could overflow. In a mapping of 200000 bytes, offset 65536 leaves 134464 bytes: a request for
  // more is denied, and a request for 0 gets exactly these.
  if (offset >= mapping->size || bytes > mapping->size - offset) return Fail<LPVOID>(ERROR_ACCESS_DENIED, nullptr);
  const SIZE_T length = bytes ? bytes : static_cast<SIZE_T>(mapping->size - offset);
  // The view does not depend on the handle: mmap keeps the memory after the descriptor is closed,
  // until munmap. MAP_SHARED makes writes visible in other views of the same memory.
  void* view = mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, mapping->memory->Get(),
                    static_cast<off_t>(offset));
  if (view == MAP_FAILED) return Fail<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  auto& views = AllViews();
  std::lock_guard lock(views.mutex);
  views.lengths[reinterpret_cast<uintptr_t>(view)] = length;
  SetLastError(ERROR_SUCCESS);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID address) {
  if (auto code = CFailureInjection::Take("UnmapViewOfFile")) return Fail<BOOL>(*code, FALSE);
  auto& views = AllViews();
  std::lock_guard lock(views.mutex);
  auto it = views.lengths.find(reinterpret_cast<uintptr_t>(address));
  if (it == views.lengths.end()) return Fail<BOOL>(ERROR_INVALID_ADDRESS, FALSE);
  // Unmapping and erasing happen in one hold of the lock. Once unmapped, the address may be given
  // to a new view on another thread, whose entry must not be recorded before the old one is gone,
  // or the erase would drop it.
  munmap(const_cast<void*>(address), it->second);
  views.lengths.erase(it);
  return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* information, SIZE_T length) {
  if (!information || length < sizeof(MEMORY_BASIC_INFORMATION)) return Fail<SIZE_T>(ERROR_INVALID_PARAMETER, 0);
  const auto at = reinterpret_cast<uintptr_t>(address);
  auto& views = AllViews();
  std::lock_guard lock(views.mutex);
  // Finds the first view starting after the address; the one before it is the only candidate to
  // contain it. With views at 0x10000 and 0x30000, address 0x12000 finds the second and steps back
  // to the first. When there is nothing to step back to, no view starts at or below the address.
  auto it = views.lengths.upper_bound(at);
  if (it == views.lengths.begin()) return Fail<SIZE_T>(ERROR_INVALID_PARAMETER, 0);
  --it;
  // The end is exclusive: a view of 0x1000 bytes at 0x10000 contains 0x10FFF but not 0x11000.
  if (at >= it->first + it->second) return Fail<SIZE_T>(ERROR_INVALID_PARAMETER, 0);
  *information = MEMORY_BASIC_INFORMATION{reinterpret_cast<LPVOID>(it->first), reinterpret_cast<LPVOID>(it->first),
                                          PAGE_READWRITE, it->second, MEM_COMMIT, PAGE_READWRITE, 0x40000};
  return sizeof(MEMORY_BASIC_INFORMATION);
}

}  // namespace Platform
