#pragma once

#include <string>

namespace Kestrune::Project {

// The password of project files that carry no user password. It defaults to the program's built-in value
// (the same for every file, so files stay readable everywhere) and can be set, for instance from the
// user's settings. Never log it.
std::string GetProjectPassword();
void SetProjectPassword(std::string password);
// Back to the built-in value.
void ResetProjectPassword();

}  // namespace Kestrune::Project
