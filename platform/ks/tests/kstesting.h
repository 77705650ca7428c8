/*
 * Sends a property request with a KSPROPERTY header as the input buffer and the value in the
 * output buffer, for reads and writes alike. The shorthands all go through Request, which folds
 * the call's outcome into a Reply. The caller owns the opened handle and closes it.
 */
#pragma once

// Helpers of the kernel-streaming tests: the virtual device opened as the engine opens it, and its property
// requests.
#include <cstring>
#include <string>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/win32/devicefile.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"

namespace Platform::Sim::Testing {

// The path follows from the instance id ROOT\MEDIA\0000, in lower case with # for each backslash,
// then the interface class and a reference name.
inline constexpr wchar_t kVirtualInterface[] = L"\\\\?\\root#media#0000#{dda54a40-1e4c-11d1-a050-405705c10000}\\topo";

inline HANDLE OpenInterface(const std::wstring& path = kVirtualInterface) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One request's outcome: the error (0 on success), the bytes returned and the output buffer.
struct Reply {
  DWORD error = 0;
  DWORD returned = 0;
  std::vector<BYTE> out;

  uint32_t U32(size_t at = 0) const {
    uint32_t v = 0;
    if (at + 4 <= out.size()) std::memcpy(&v, out.data() + at, 4);
    return v;
  }
};

inline Reply Request(HANDLE device, ULONG id, ULONG flags, std::vector<BYTE> out, const GUID& set = KSPROPSETID_Ambivox,
                     DWORD code = IOCTL_KS_PROPERTY, DWORD inSize = sizeof(KSPROPERTY)) {
  KSPROPERTY property{set, id, flags};
  // At least one byte keeps the pointer valid when inSize is 0. A smaller inSize cuts the header
  // short, and a larger one leaves zeros after it.
  std::vector<BYTE> in(std::max<DWORD>(inSize, 1));
  std::memcpy(in.data(), &property, std::min<size_t>(inSize, sizeof property));
  Reply r;
  r.out = std::move(out);
  const BOOL ok = DeviceIoControl(device, code, in.data(), inSize, r.out.empty() ? nullptr : r.out.data(),
                                  static_cast<DWORD>(r.out.size()), &r.returned, nullptr);
  // The error is read right after the call, before anything else can replace it.
  r.error = ok ? 0 : GetLastError();
  return r;
}

inline Reply Get(HANDLE device, ULONG id, size_t size) {
  return Request(device, id, KSPROPERTY_TYPE_GET, std::vector<BYTE>(size));
}

inline std::vector<BYTE> U32Bytes(uint32_t value) {
  std::vector<BYTE> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

inline Reply Set(HANDLE device, ULONG id, uint32_t value) {
  return Request(device, id, KSPROPERTY_TYPE_SET, U32Bytes(value));
}

inline Reply SetBytes(HANDLE device, ULONG id, std::vector<BYTE> value) {
  return Request(device, id, KSPROPERTY_TYPE_SET, std::move(value));
}

}  // namespace Platform::Sim::Testing
