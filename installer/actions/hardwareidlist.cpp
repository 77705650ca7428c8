#include "installer/actions/hardwareidlist.h"

#include <cstring>

#include "platform/win32/comparestring.h"

namespace Kestrune::Installer {

using namespace Platform;

CHardwareIdList::CHardwareIdList(const std::vector<BYTE>& bytes)
    : characters_(bytes.size() / sizeof(WCHAR)), partial_(bytes.size() % sizeof(WCHAR) != 0) {
  if (!characters_.empty()) std::memcpy(characters_.data(), bytes.data(), characters_.size() * sizeof(WCHAR));
}

bool CHardwareIdList::IsTerminated() const { return !partial_ && !characters_.empty() && characters_.back() == 0; }

std::vector<std::wstring> CHardwareIdList::Ids() const {
  std::vector<std::wstring> ids;
  for (size_t at = 0; at < characters_.size() && characters_[at] != 0;) {
    size_t end = at;
    while (end < characters_.size() && characters_[end] != 0) ++end;
    ids.emplace_back(characters_.data() + at, end - at);
    at = end + 1;
  }
  return ids;
}

bool CHardwareIdList::SameId(const std::wstring& a, const wchar_t* b) {
  return CompareStringW(LOCALE_EN_US, NORM_IGNORECASE, a.c_str(), -1, b, -1) == CSTR_EQUAL;
}

}  // namespace Kestrune::Installer
