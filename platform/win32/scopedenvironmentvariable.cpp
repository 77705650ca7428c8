#include "platform/win32/scopedenvironmentvariable.h"

#include <stdlib.h>

namespace Platform {

CScopedEnvironmentVariable::CScopedEnvironmentVariable(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = getenv(name_.c_str())) previous_ = old;
  if (value)
    setenv(name_.c_str(), value, 1);
  else
    unsetenv(name_.c_str());
}

CScopedEnvironmentVariable::~CScopedEnvironmentVariable() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace Platform
