#include "platform/win32/processchannel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/win32/filemapping.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/tests/peerprocess.h"

namespace Platform {
namespace {

// Shared memory of `size` bytes of 'x' (no terminating zero), sealed against shrinking or not.
int MakeMemory(off_t size, bool sealed) {
  const int fd = memfd_create("channel-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  const std::string text(static_cast<size_t>(size), 'x');
  EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  if (sealed) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  }
  return fd;
}

TEST(ProcessChannel, MappingIsAdoptedOnlyWhenItsMemoryCoversTheSizeAndCannotShrink) {
  const std::wstring name = UniqueName(L"Adopter");
  CPeerProcess peer("window " + WideToUtf8Text(name));
  HWND window = nullptr;
  ASSERT_TRUE(Eventually([&] { return (window = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr)); }));
  const struct {
    ULONGLONG size;
    bool sealed;
    bool adopted;
  } cases[] = {
      {4096, true, true},
      {4097, true, false},  // a view would reach past the memory
      {ULONGLONG{1} << 30, true, false},
      {4096, false, false},  // the sender could shrink it later
  };
  for (const auto& c : cases) {
    const int fd = MakeMemory(4096, c.sealed);
    std::vector<BYTE> payload;
    AppendValue<ULONGLONG>(payload, c.size);
    AppendValue<DWORD>(payload, FILE_MAP_READ);
    const auto answer = CProcessChannel::Call(peer.id(), CProcessChannel::Request::AdoptMapping, payload, fd);
    close(fd);
    ASSERT_TRUE(answer) << c.size << " " << c.sealed;
    size_t offset = 0;
    uint64_t handle = 0;
    DWORD error = 0;
    ASSERT_TRUE(ReadValue(*answer, offset, handle) && ReadValue(*answer, offset, error));
    EXPECT_EQ(handle != 0, c.adopted) << c.size << " " << c.sealed;
    EXPECT_EQ(error, c.adopted ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER) << c.size << " " << c.sealed;
    if (!handle) continue;
    // The peer maps the adopted handle and counts its text: all of the memory.
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, static_cast<LPARAM>(handle)), 4096);
    std::vector<BYTE> closing;
    AppendValue<uint64_t>(closing, handle);
    EXPECT_TRUE(CProcessChannel::Call(peer.id(), CProcessChannel::Request::CloseHandle, closing));
  }
  EXPECT_EQ(WaitForSingleObject(peer.process(), 0), WAIT_TIMEOUT) << "the peer still runs";
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 21, 0), 42);
}

}  // namespace
}  // namespace Platform
