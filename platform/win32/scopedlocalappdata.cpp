#include "platform/win32/scopedlocalappdata.h"

#include <stdlib.h>

#include <system_error>

namespace Platform {

CScopedLocalAppData::CScopedLocalAppData() {
  // Named beyond ASCII, so that everything written under it meets such a path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-\u00e9-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
  variable_.emplace("KESTRUNE_LOCALAPPDATA", path_.c_str());
}

CScopedLocalAppData::~CScopedLocalAppData() {
  variable_.reset();
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace Platform
