#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace Kestrune::Installer {

// A node's hardware-id property as read: zero-terminated strings ended by an empty one. The bytes come from
// outside; nothing is read past them.
class CHardwareIdList {
 public:
  explicit CHardwareIdList(const std::vector<Platform::BYTE>& bytes);

  // Whether the last whole character is a zero and no partial one follows it.
  bool IsTerminated() const;
  // The ids up to the first empty one or the end; only meaningful for a terminated list.
  std::vector<std::wstring> Ids() const;
  static bool SameId(const std::wstring& a, const wchar_t* b);

 private:
  std::vector<Platform::WCHAR> characters_;
  bool partial_ = false;
};

}  // namespace Kestrune::Installer
