#pragma once

// A settings reader on arbitrary text: it loads, or answers 3 and leaves the settings as they were; what it
// loaded writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/shared/logger.h"

// Refused documents are logged: not while fuzzing.
inline int QuietLogger() {
  Kestrune::g_Logger.level = 0;
  return 0;
}

template <typename Settings>
int CheckSettingsReader(const uint8_t* data, size_t size) {
  Settings settings;
  const std::string before = settings.ToXml();
  const int result = settings.FromXml(std::string_view(reinterpret_cast<const char*>(data), size), "input");
  if (result != 0) {
    if (result != 3 || settings.ToXml() != before) std::abort();
    return 0;
  }
  const std::string written = settings.ToXml();
  Settings again;
  if (again.FromXml(written, "written") != 0 || again.ToXml() != written) std::abort();
  return 0;
}
