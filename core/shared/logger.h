#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

namespace Kestrune {

// Thresholds: a message of a kind is written when the process's level is at least its value.
namespace LogLevel {
constexpr int Error = 2;
constexpr int Warning = 3;
constexpr int Info = 5;
constexpr int Debug = 9;
}  // namespace LogLevel

// The process's log writer. Callers test `level` before formatting. The level is
// $KESTRUNE_ENABLE_LOG, else ENABLE_LOG under HKEY_CURRENT_USER "Software\Kestrune", else 5. Files go to
// <local app data>/Kestrune[/sub-folder]/Logs/<executable>.<process id>.log; ".log" files there older
// than seven days are deleted when the writer is made.
class CLogger {
 public:
  explicit CLogger(const std::wstring& subFolder = std::wstring());
  ~CLogger();
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  // One line, prefixed with the local date and time, flushed at once.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Same, written only when the level reaches `threshold`.
  void Print(int threshold, const char* format, ...) __attribute__((format(printf, 3, 4)));

  const std::filesystem::path& GetLogFilePath() const { return path_; }

  // The engine's writer, built on first use with the process-wide sub-folder.
  static CLogger& GetInstance();
  static void SetInstanceSubFolder(const std::wstring& subFolder);

  int level;

 private:
  void Write(const char* format, va_list args);

  std::mutex mutex_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

extern CLogger& g_Logger;

// The file's base name without folders and extension, as caught-exception lines show it.
std::string SourceFileName(const char* sourcePath);

// Writes "<file>(<line>): Caught exception:\n\t<what>" at error level.
void LogCaughtException(const char* sourcePath, int line, const std::exception& e);

// The handler start-up installs with std::set_terminate: logs "Termination handler invoked" and aborts.
[[noreturn]] void OnTerminate();

}  // namespace Kestrune

#define KESTRUNE_LOG_CAUGHT(e) ::Kestrune::LogCaughtException(__FILE__, __LINE__, (e))
