#include "platform/win32/devicefile.h"

#include <gtest/gtest.h>

#include "platform/win32/comparestring.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

// Answers every request with its code as the error, or writes `reply` for code 7.
class EchoFile : public CDeviceFile {
 public:
  DWORD Control(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD& returned) override {
    if (code != 7) return code;
    if (outSize < 4) return ERROR_INSUFFICIENT_BUFFER;
    *static_cast<DWORD*>(out) = 42;
    returned = 4;
    return 0;
  }
};

class DeviceFiles : public testing::Test {
 protected:
  void SetUp() override {
    SetDeviceFileOpener([](std::wstring_view path, DWORD, DWORD& error) -> std::shared_ptr<CDeviceFile> {
      if (path == L"\\\\?\\echo") return std::make_shared<EchoFile>();
      error = path == L"\\\\?\\locked" ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
      return nullptr;
    });
  }
  void TearDown() override { SetDeviceFileOpener(nullptr); }
};

TEST_F(DeviceFiles, OpenOnlyWhatTheOpenerKnows) {
  struct Case {
    const wchar_t* path;
    DWORD creation;
    DWORD error;
  } cases[] = {
      {L"\\\\?\\missing", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {L"\\\\?\\locked", OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {L"C:\\file.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {L"\\\\?\\echo", 2 /* CREATE_ALWAYS */, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(c.path, GENERIC_READ, 3, nullptr, c.creation, FILE_ATTRIBUTE_NORMAL, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetDeviceFileOpener(nullptr);
  EXPECT_EQ(CreateFileW(L"\\\\?\\echo", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(DeviceFiles, ControlReachesTheFileAndChecksItsArguments) {
  HANDLE file = CreateFileW(L"\\\\?\\echo", GENERIC_READ, 3, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD value = 0, returned = 99;
  EXPECT_TRUE(DeviceIoControl(file, 7, nullptr, 0, &value, sizeof value, &returned, nullptr));
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(returned, 4u);

  EXPECT_FALSE(DeviceIoControl(file, 31, nullptr, 0, &value, sizeof value, &returned, nullptr));
  EXPECT_EQ(GetLastError(), 31u);
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(DeviceIoControl(file, 7, nullptr, 4, &value, sizeof value, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeviceIoControl(file, 7, nullptr, 0, nullptr, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeviceIoControl(file, 7, nullptr, 0, &value, sizeof value, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(DeviceIoControl(file, 7, nullptr, 0, &value, sizeof value, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A test's own opener goes in front of the facility's and puts it back afterwards.
TEST_F(DeviceFiles, ReplacingTheOpenerHandsBackThePreviousOne) {
  DeviceFileOpener previous = SetDeviceFileOpener(nullptr);
  ASSERT_TRUE(previous);
  HANDLE none = CreateFileW(L"\\\\?\\echo", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(none, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetDeviceFileOpener(std::move(previous))) << "the empty one was in place";
  HANDLE echo = CreateFileW(L"\\\\?\\echo", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(echo, INVALID_HANDLE_VALUE);
  CloseHandle(echo);
}

TEST(CompareString, OrdersAndFoldsCase) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    DWORD flags;
    int result;
  } cases[] = {
      {L"KESTRUNE_VIRTUALDEVICE", L"kestrune_VirtualDevice", NORM_IGNORECASE, CSTR_EQUAL},
      {L"KESTRUNE_VIRTUALDEVICE", L"kestrune_VirtualDevice", 0, CSTR_LESS_THAN},
      {L"abc", L"abcd", NORM_IGNORECASE, CSTR_LESS_THAN},
      {L"abd", L"ABC", NORM_IGNORECASE, CSTR_GREATER_THAN},
      {L"", L"", 0, CSTR_EQUAL},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareStringW(LOCALE_EN_US, c.flags, c.a, -1, c.b, -1), c.result) << c.a;
  EXPECT_EQ(CompareStringW(LOCALE_EN_US, 0, L"abcX", 3, L"abcY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(LOCALE_EN_US, 0, nullptr, -1, L"a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CompareStringW(LOCALE_EN_US, 0x10, L"a", -1, L"a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace
}  // namespace Platform
