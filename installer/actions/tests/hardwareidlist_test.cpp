#include "installer/actions/hardwareidlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace Kestrune::Installer {
namespace {

using Platform::BYTE;
using Platform::WCHAR;

std::vector<BYTE> Bytes(const std::wstring& characters, size_t extraBytes = 0) {
  std::vector<BYTE> bytes(characters.size() * sizeof(WCHAR) + extraBytes, 0x41);
  std::memcpy(bytes.data(), characters.data(), characters.size() * sizeof(WCHAR));
  return bytes;
}

TEST(HardwareIdList, ReadsTheIdsOfAWellFormedList) {
  struct Case {
    const char* name;
    std::wstring characters;
    std::vector<std::wstring> ids;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"one id", L"*KESTRUNEDevice\0\0"s, {L"*KESTRUNEDevice"}},
      {"ours second, in lower case", L"ROOT\\other\0*kestrunedevice\0\0"s, {L"ROOT\\other", L"*kestrunedevice"}},
      {"empty list", L"\0"s, {}},
      {"stops at the empty string", L"a\0\0b\0\0"s, {L"a"}},
      {"last id ends the buffer without the list's zero", L"a\0b\0"s, {L"a", L"b"}},
  };
  for (const Case& c : cases) {
    const CHardwareIdList list(Bytes(c.characters));
    EXPECT_TRUE(list.IsTerminated()) << c.name;
    EXPECT_EQ(list.Ids(), c.ids) << c.name;
  }
}

TEST(HardwareIdList, AListWithoutAFinalZeroIsNotTerminated) {
  using namespace std::string_literals;
  EXPECT_FALSE(CHardwareIdList(Bytes(L"*KESTRUNEDevice"s)).IsTerminated());
  EXPECT_FALSE(CHardwareIdList(Bytes(L"a\0\0"s, 2)).IsTerminated()) << "a partial character follows";
  EXPECT_FALSE(CHardwareIdList({}).IsTerminated());
  // Even unterminated, the walk ends with the bytes.
  EXPECT_EQ(CHardwareIdList(Bytes(L"abc"s)).Ids(), (std::vector<std::wstring>{L"abc"}));
}

TEST(HardwareIdList, IdsCompareWithoutRegardToCase) {
  EXPECT_TRUE(CHardwareIdList::SameId(L"*kestrunedevice", L"*KESTRUNEDevice"));
  EXPECT_FALSE(CHardwareIdList::SameId(L"*KESTRUNEDevice2", L"*KESTRUNEDevice"));
}

}  // namespace
}  // namespace Kestrune::Installer
