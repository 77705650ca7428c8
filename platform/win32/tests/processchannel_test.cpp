/*
 * Tests the channel through which one process asks another to adopt a file mapping or close a
 * handle. Some tests send requests to a peer process and then check through its window that it
 * still works. Others open raw Unix sockets to this process's own channel, which lets them stay
 * silent, send in pieces or stop halfway. The number of threads and the socket file show what the
 * channel keeps running, and each Listen counts as a hold that StopListening gives back.
 */
#include "platform/win32/processchannel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/filemapping.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/sessionfolder.h"
#include "platform/win32/tests/peerprocess.h"

namespace Platform {
namespace {

// Shared memory of `size` bytes of 'x' (no terminating zero), sealed against shrinking or not.
int MakeMemory(off_t size, bool sealed) {
  // Seals can only be added to a memfd made with MFD_ALLOW_SEALING.
  const int fd = memfd_create("channel-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  const std::string text(static_cast<size_t>(size), 'x');
  EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  if (sealed) {
    // From here on the kernel refuses to make the memory smaller, so a view of it cannot lose its
    // pages.
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  }
  return fd;
}

TEST(ProcessChannel, MappingIsAdoptedOnlyWhenItsMemoryCoversTheSizeAndCannotShrink) {
  const std::wstring name = UniqueName(L"Adopter");
  CPeerProcess peer("window " + WideToUtf8Text(name));
  HWND window = nullptr;
  // The peer's window doubles as the sign that it has started.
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
    // The payload carries the claimed size and then the access. The descriptor travels beside it,
    // so the claim can differ from the 4096 bytes that are really there.
    AppendValue<ULONGLONG>(payload, c.size);
    AppendValue<DWORD>(payload, FILE_MAP_READ);
    const auto answer = CProcessChannel::Call(peer.id(), CProcessChannel::Request::AdoptMapping, payload, fd);
    // The peer has to work with a descriptor of its own: its count of 4096 below is taken after
    // this one is closed.
    close(fd);
    ASSERT_TRUE(answer) << c.size << " " << c.sealed;
    size_t offset = 0;
    uint64_t handle = 0;
    DWORD error = 0;
    // A refusal is an answer too, with handle 0 and an error code. The fields must be read in the
    // order handle, error, which the && ensures.
    ASSERT_TRUE(ReadValue(*answer, offset, handle) && ReadValue(*answer, offset, error));
    EXPECT_EQ(handle != 0, c.adopted) << c.size << " " << c.sealed;
    EXPECT_EQ(error, c.adopted ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER) << c.size << " " << c.sealed;
    if (!handle) continue;
    // The peer maps the adopted handle and counts its text: all of the memory.
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, static_cast<LPARAM>(handle)), 4096);
    // The handle was made in the peer, so it is closed there by a request, not by a local
    // CloseHandle.
    std::vector<BYTE> closing;
    AppendValue<uint64_t>(closing, handle);
    EXPECT_TRUE(CProcessChannel::Call(peer.id(), CProcessChannel::Request::CloseHandle, closing));
  }
  EXPECT_EQ(WaitForSingleObject(peer.process(), 0), WAIT_TIMEOUT) << "the peer still runs";
  // The window returns twice the number it is sent, which shows that the peer still handles
  // messages after the refused mappings.
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 21, 0), 42);
}

// A connection to this process's own channel.
int ConnectToOwnChannel() {
  const auto folder = CSessionFolder::Get("channels");
  EXPECT_TRUE(folder);
  // The socket is named after the process id, so process 1234 listens on 1234.sock.
  const std::string path = (*folder / (std::to_string(getpid()) + ".sock")).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
  return connection;
}

// How many of the connections the other side has closed.
size_t Closed(const std::vector<int>& connections) {
  size_t closed = 0;
  for (int connection : connections) {
    char byte;
    // recv gives 0 only when the other side has closed. An open connection with nothing to read
    // gives -1, and MSG_DONTWAIT keeps it from blocking the count.
    closed += recv(connection, &byte, 1, MSG_DONTWAIT) == 0;
  }
  return closed;
}

size_t ThreadsOfThisProcess() {
  // Linux lists each thread of the process as one entry in this folder.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator()));
}

// The answer to closing handle 0 here: {FALSE, ERROR_INVALID_HANDLE} when the request was served.
bool OwnChannelAnswers() {
  std::vector<BYTE> payload;
  AppendValue<uint64_t>(payload, 0);
  const auto answer = CProcessChannel::Call(static_cast<DWORD>(getpid()), CProcessChannel::Request::CloseHandle,
                                            payload);
  size_t offset = 0;
  // Starts as TRUE so that a value never filled in cannot pass for the expected FALSE.
  BOOL closed = TRUE;
  DWORD error = 0;
  return answer && ReadValue(*answer, offset, closed) && ReadValue(*answer, offset, error) && !closed &&
         error == ERROR_INVALID_HANDLE;
}

TEST(ProcessChannel, SilentConnectionsTakeNoThreadOfTheirOwnAndAreDropped) {
  ASSERT_TRUE(CProcessChannel::Listen());
  ASSERT_TRUE(OwnChannelAnswers());
  // Counted after a request has been served, so the threads the channel already runs belong to the
  // baseline.
  const size_t threads = ThreadsOfThisProcess();
  // Must be larger than MaxConnections, or the unsigned subtractions below would wrap. With a cap
  // of 50, for example, 150 of the 200 would be dropped at once.
  constexpr size_t count = 200;
  std::vector<int> silent;
  for (size_t i = 0; i < count; ++i) silent.push_back(ConnectToOwnChannel());
  const auto start = std::chrono::steady_clock::now();
  // Beyond the cap, each new connection takes the place of the oldest unfinished one.
  ASSERT_TRUE(Eventually([&] { return Closed(silent) >= count - CProcessChannel::MaxConnections; }));
  // The exact number is checked only while less than half the time-out has passed. On a slow
  // machine, connections dropped by time-out could otherwise be counted as well.
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(CProcessChannel::RequestTimeoutMs / 2)) {
    EXPECT_EQ(Closed(silent), count - CProcessChannel::MaxConnections) << "the others wait for their time-out";
  }
  EXPECT_TRUE(OwnChannelAnswers()) << "a request is served meanwhile";
  // Serving requests may add workers up to their limit, but the 200 silent connections must add no
  // threads.
  EXPECT_LE(ThreadsOfThisProcess(), threads + CProcessChannel::MaxWorkers);
  // The rest are dropped once their time-out has passed.
  EXPECT_TRUE(Eventually([&] { return Closed(silent) == count; }));
  for (int connection : silent) close(connection);
  EXPECT_TRUE(OwnChannelAnswers());
}

TEST(ProcessChannel, RequestsArrivingInPiecesAreAnswered) {
  ASSERT_TRUE(CProcessChannel::Listen());
  const int connection = ConnectToOwnChannel();
  std::vector<BYTE> request;
  AppendValue<uint32_t>(request, static_cast<uint32_t>(CProcessChannel::Request::CloseHandle));
  AppendValue<uint32_t>(request, 8);
  AppendValue<uint64_t>(request, 0);
  // The request has 16 bytes: 4 for the kind, 4 for the payload's length and 8 of payload. It goes
  // out as 5, 5, 5 and 1, so the first cut falls inside the length and the second inside the
  // payload.
  for (size_t sent = 0; sent < request.size(); sent += 5) {
    const size_t piece = std::min<size_t>(5, request.size() - sent);
    ASSERT_EQ(send(connection, request.data() + sent, piece, MSG_NOSIGNAL), static_cast<ssize_t>(piece));
    // The pause makes it likely that the pieces arrive in separate reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  uint32_t size = 0;
  BOOL closed = TRUE;
  DWORD error = 0;
  // The answer also starts with its length, here 8 for a BOOL and a DWORD. MSG_WAITALL waits for
  // the whole field even if it arrives in parts.
  ASSERT_EQ(recv(connection, &size, sizeof size, MSG_WAITALL), static_cast<ssize_t>(sizeof size));
  ASSERT_EQ(size, sizeof closed + sizeof error);
  ASSERT_EQ(recv(connection, &closed, sizeof closed, MSG_WAITALL), static_cast<ssize_t>(sizeof closed));
  ASSERT_EQ(recv(connection, &error, sizeof error, MSG_WAITALL), static_cast<ssize_t>(sizeof error));
  EXPECT_FALSE(closed);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  close(connection);
}

// Serving is held (by the process's windows): the last release ends the reading thread and the workers, even
// with a connection half-read, and removes the socket, so that no code of an unloaded module runs on; the next
// hold serves again.
TEST(ProcessChannel, TheLastReleaseEndsEveryThreadOfTheChannel) {
  const auto socket = *CSessionFolder::Get("channels") / (std::to_string(getpid()) + ".sock");
  // The tests above call Listen and keep their hold. If they ran in this process, the two releases
  // below would not be the last and nothing would end.
  if (std::filesystem::exists(socket)) GTEST_SKIP() << "an earlier test of this process holds the channel";
  const size_t threads = ThreadsOfThisProcess();
  // The second round shows that the channel can start again after a complete stop.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(CProcessChannel::Listen());
    ASSERT_TRUE(CProcessChannel::Listen());
    ASSERT_TRUE(OwnChannelAnswers()) << "round " << round;  // a worker now runs
    const int halfRead = ConnectToOwnChannel();
    // One byte is less than the kind field, so the channel is still waiting for the rest of the
    // request when it is stopped.
    ASSERT_EQ(send(halfRead, "\x03", 1, MSG_NOSIGNAL), 1);
    // Two holds were taken, so this release leaves one and requests must still be served.
    CProcessChannel::StopListening();
    EXPECT_TRUE(OwnChannelAnswers()) << "still held, round " << round;
    CProcessChannel::StopListening();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "round " << round;
    EXPECT_TRUE(Eventually([&] { return ThreadsOfThisProcess() == threads; })) << "round " << round;
    char byte;
    // Either 0 or an error means the connection is closed. The call blocks, so a connection left
    // open would stall the test here.
    EXPECT_LE(recv(halfRead, &byte, 1, 0), 0) << "the half-read connection is closed, round " << round;
    close(halfRead);
    EXPECT_FALSE(OwnChannelAnswers());
  }
}

TEST(ProcessChannel, AProcessThatCannotMakeAThreadDropsTheRequestAndGoesOn) {
  const std::wstring name = UniqueName(L"Threadless");
  CPeerProcess peer("window " + WideToUtf8Text(name) + " threadless");
  HWND window = nullptr;
  ASSERT_TRUE(Eventually([&] { return (window = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr)); }));
  // The first message is lost because the peer could not start a thread for it. The same message
  // succeeds below, so the failure costs one request and not the channel.
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 21, 0), 0) << "no worker could answer";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(WaitForSingleObject(peer.process(), 0), WAIT_TIMEOUT) << "the peer still runs";
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 21, 0), 42);
}

}  // namespace
}  // namespace Platform
