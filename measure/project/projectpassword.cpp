/*
 * Holds one process-wide password behind a mutex: the getter returns a copy made under the lock,
 * and the reset goes through the setter, so it takes the lock once.
 */
#include "measure/project/projectpassword.h"

#include <mutex>

namespace Kestrune::Project {

namespace {

constexpr const char* kBuiltInProjectPassword = "qelvandirt Tz8wQp3KcE";

std::mutex g_mutex;
std::string g_password = kBuiltInProjectPassword;

}  // namespace

std::string GetProjectPassword() {
  std::lock_guard lock(g_mutex);
  return g_password;
}

void SetProjectPassword(std::string password) {
  std::lock_guard lock(g_mutex);
  g_password = std::move(password);
}

void ResetProjectPassword() { SetProjectPassword(kBuiltInProjectPassword); }

}  // namespace Kestrune::Project
