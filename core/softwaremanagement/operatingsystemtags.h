#pragma once

#include <string>
#include <vector>

namespace Kestrune::SoftwareManagement {

// The help desk's operating-system tags: the family ("os_win" on Windows, "os_other" elsewhere) and the
// version ("os_version_<major>.<minor>"; "os_version_unknown" when the query fails).
std::vector<std::string> GetOperatingSystemTags();

}  // namespace Kestrune::SoftwareManagement
