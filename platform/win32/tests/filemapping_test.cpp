#include "platform/win32/filemapping.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/lasterror.h"
#include "platform/win32/processobject.h"

namespace Platform {
namespace {

TEST(FileMapping, ViewsOfOneMappingShareTheirBytesAndKnowTheirLength) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
  ASSERT_NE(mapping, nullptr);
  auto* writer = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(writer, nullptr);
  std::strcpy(writer, "shared text");
  HANDLE reader = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mapping, GetCurrentProcess(), &reader, FILE_MAP_READ, FALSE, 0));
  const auto* view = static_cast<const char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view, "shared text");
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(view + 50, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.BaseAddress, view);
  EXPECT_EQ(info.RegionSize, 100u);
  EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0), nullptr) << "the duplicate may only read";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_EQ(VirtualQuery(view, &info, sizeof info), 0u);
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(UnmapViewOfFile(writer));
  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_TRUE(CloseHandle(mapping));
}

TEST(FileMapping, BadRequestsFailWithTheirCodes) {
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, L"named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 10, nullptr);
  ASSERT_NE(mapping, nullptr);
  const struct {
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},  // a read-only mapping
      {FILE_MAP_READ, 0, 11, ERROR_ACCESS_DENIED},  // past the end
      {FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {0, 0, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapViewOfFile(mapping, c.access, 0, c.offset, c.bytes), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << c.access << " " << c.offset << " " << c.bytes;
  }
  HANDLE writable = nullptr;
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), mapping, GetCurrentProcess(), &writable, FILE_MAP_WRITE, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(mapping));
}

}  // namespace
}  // namespace Platform
