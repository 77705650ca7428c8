#pragma once

#include <memory>

#include "platform/win32/kernelobject.h"

namespace Platform {

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;  // read and write, as on Windows
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD kAllocationGranularity = 65536;

// An open file descriptor, closed with its last owner.
class CFileDescriptor {
 public:
  explicit CFileDescriptor(int fd) : fd_(fd) {}
  ~CFileDescriptor();
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// A page-file mapping: shared memory (memfd, sealed against shrinking) of a fixed size. Each handle has
// its own granted access.
class CFileMapping : public CKernelObject {
 public:
  CFileMapping(std::shared_ptr<CFileDescriptor> memory, ULONGLONG size, DWORD access)
      : memory(std::move(memory)), size(size), access(access) {}
  const std::shared_ptr<CFileDescriptor> memory;
  const ULONGLONG size;
  const DWORD access;  // FILE_MAP_* rights of this handle
};

struct MEMORY_BASIC_INFORMATION {
  LPVOID BaseAddress;
  LPVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};

// Unnamed page-file mappings only (`file` INVALID_HANDLE_VALUE): a name or a real file gives
// ERROR_NOT_SUPPORTED, a size of 0 ERROR_INVALID_PARAMETER.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// `bytes` 0 maps from the offset to the end. ERROR_ACCESS_DENIED for access the handle lacks or a view
// past the end; ERROR_MAPPED_ALIGNMENT for an offset that is not a multiple of the granularity.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// ERROR_INVALID_ADDRESS for an address that is not the start of a view.
BOOL UnmapViewOfFile(LPCVOID address);
// For an address inside a view: the view's start and its length in bytes (not rounded to pages).
// Other addresses: 0 with ERROR_INVALID_PARAMETER.
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* information, SIZE_T length);

}  // namespace Platform
