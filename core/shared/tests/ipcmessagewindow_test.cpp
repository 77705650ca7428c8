#include "core/shared/ipcmessagewindow.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/shared/ipcmessagesender.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/ipctesting.h"
#include "core/shared/textconversion.h"
#include "platform/win32/filemapping.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"

namespace Kestrune {
namespace {

using namespace Platform;

// A mapping holding exactly `bytes` (no zero added).
HANDLE Block(const std::string& bytes) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(bytes.size()), nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  std::memcpy(view, bytes.data(), bytes.size());
  UnmapViewOfFile(view);
  return mapping;
}

TEST(IPCMessage, WritesNameThenData) {
  EXPECT_EQ(CIPCMessage("Reply", "payload \"x\"").ToString(), R"({"Name":"Reply","Data":"payload \"x\""})");
}

TEST(IPCMessageWindow, ReadBlockTakesTheTextUpToItsZeroAndRefusesBrokenBlocks) {
  const struct {
    std::string bytes;
    const char* error;  // null: readable
  } cases[] = {
      {std::string(R"({"Name":"a","Data":"b"})") + '\0' + "trailing", nullptr},
      {std::string(R"({"Data":"only"})") + '\0', nullptr},
      {R"({"Name":"a","Data":"b"})", "IPC message block without terminating zero"},
      {std::string("{\"Name\":") + '\0', "IPC message is not a JSON object"},
      {std::string("[1,2]") + '\0', "IPC message is not a JSON object"},
      {std::string(1, '\0'), "IPC message is not a JSON object"},
  };
  for (const auto& c : cases) {
    HANDLE mapping = Block(c.bytes);
    if (c.error) {
      ExpectException([&] { CIPCMessageWindow::ReadBlock(mapping); }, c.error, UnexpectedError);
    } else {
      const CIPCMessage message = CIPCMessageWindow::ReadBlock(mapping);
      EXPECT_EQ(message.Data, c.bytes.find("only") != std::string::npos ? "only" : "b");
    }
    CloseHandle(mapping);
  }
  ExpectException([] { CIPCMessageWindow::ReadBlock(reinterpret_cast<HANDLE>(0x4444440)); },
                  "MapViewOfFile\\(\\) failed with 6", UnexpectedError);
}

TEST(IPCMessageWindow, DeliversMessagesFrom0x8000UpWithTheirSenderAndCode) {
  const std::wstring name = UniqueName(L"Receiver");
  CRecordingListener listener;
  CReceiverThread receiver(name, &listener);
  ASSERT_NE(receiver.window(), nullptr);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), (name + L"Instance").c_str()), receiver.window());
  CIPCMessageSender sender(name, "ReplyHere");
  EXPECT_EQ(sender.Send(0x8001, "C:\\profile.ksprof"), 1);
  EXPECT_EQ(SendMessageW(receiver.window(), 0x7FFF, 0, 0), 0) << "below 0x8000: the default procedure";
  const auto calls = listener.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].response.receiverName, ToUtf8(name));
  EXPECT_EQ(calls[0].response.senderName, "ReplyHere");
  EXPECT_EQ(calls[0].response.messageCode, 0x8001u);
  EXPECT_EQ(calls[0].data, "C:\\profile.ksprof");
}

TEST(IPCMessageWindow, BrokenBlockIsDroppedOrPassedOnEmptyByChoice) {
  for (bool dispatchEmpty : {false, true}) {
    CRecordingListener listener;
    CReceiverThread receiver(UniqueName(L"Broken"), &listener, dispatchEmpty);
    HANDLE unterminated = Block("{\"Name\":\"x\"}");
    EXPECT_EQ(SendMessageW(receiver.window(), 0x8004, 0, reinterpret_cast<LPARAM>(unterminated)), 1);
    EXPECT_EQ(SendMessageW(receiver.window(), 0x8004, 0, 0), 1) << "no mapping at all";
    CloseHandle(unterminated);
    const auto calls = listener.Calls();
    ASSERT_EQ(calls.size(), dispatchEmpty ? 2u : 0u);
    for (const auto& call : calls) {
      EXPECT_EQ(call.response.messageCode, 0x8004u);
      EXPECT_TRUE(call.response.senderName.empty());
      EXPECT_TRUE(call.data.empty());
    }
  }
}

TEST(IPCMessageWindow, SecondReceiverOfANameOnlyAfterTheFirstIsGone) {
  const std::wstring name = UniqueName(L"Single");
  {
    CIPCMessageWindow first(name, nullptr);
    ExpectException([&] { CIPCMessageWindow second(name, nullptr); }, "RegisterClassEx\\(\\) failed with 1410",
                    UnexpectedError);
  }
  CIPCMessageWindow again(name, nullptr);
  EXPECT_NE(again.GetWindow(), nullptr);
  CScopedFailure failure("CreateWindowExW", ERROR_NOT_ENOUGH_MEMORY);
  ExpectException([&] { CIPCMessageWindow other(UniqueName(L"NoWindow"), nullptr); },
                  "CreateWindowEx\\(\\) failed with 8", UnexpectedError);
}

}  // namespace
}  // namespace Kestrune
