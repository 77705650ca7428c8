#pragma once

#include <optional>
#include <string>

namespace Platform {

// Sets (or, given null, removes) an environment variable for the life of the object.
class CScopedEnvironmentVariable {
 public:
  CScopedEnvironmentVariable(std::string name, const char* value);
  ~CScopedEnvironmentVariable();
  CScopedEnvironmentVariable(const CScopedEnvironmentVariable&) = delete;
  CScopedEnvironmentVariable& operator=(const CScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace Platform
