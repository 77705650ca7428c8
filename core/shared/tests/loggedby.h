#pragma once

// What the process's log gains while a test action runs.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/shared/logger.h"

namespace Kestrune::Testing {

// Runs `action` with the log level set to `level` and returns the text it added to the log.
inline std::string LoggedBy(int level, const std::function<void()>& action) {
  const int saved = g_Logger.level;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(g_Logger.GetLogFilePath(), error);
  g_Logger.level = level;
  action();
  g_Logger.level = saved;
  std::ifstream log(g_Logger.GetLogFilePath());
  if (!error) log.seekg(std::streamoff(size));
  return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

}  // namespace Kestrune::Testing
