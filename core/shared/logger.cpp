#include "core/shared/logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <optional>

#include "core/shared/files.h"
#include "core/shared/modulepath.h"
#include "core/shared/registrykey.h"
#include "core/shared/textconversion.h"
#include "platform/win32/clock.h"
#include "platform/win32/process.h"

namespace Kestrune {
namespace {

constexpr int kDefaultLevel = 5;
constexpr Platform::ULONGLONG kLogLifetime = 7ULL * 24 * 3600 * 10000000;  // seven days, FILETIME units

std::optional<int> ParseLevel(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0 || value > 1000) return std::nullopt;
  return static_cast<int>(value);
}

// ENABLE_LOG under the maker's key: a DWORD, or a string holding a decimal number.
std::optional<int> RegistryLevel() {
  try {
    CRegistryKey key(Platform::HKEY_CURRENT_USER, L"Software\\Kestrune", Platform::KEY_READ);
    const auto value = key.QueryValue(L"ENABLE_LOG");
    if (value.type == Platform::REG_DWORD && value.data.size() == 4) {
      Platform::DWORD level = 0;
      std::copy(value.data.begin(), value.data.end(), reinterpret_cast<Platform::BYTE*>(&level));
      return static_cast<int>(std::min<Platform::DWORD>(level, 1000));
    }
    if (value.type == Platform::REG_SZ) return ParseLevel(ToUtf8(value.GetString()));
  } catch (const std::exception&) {
    // No key or no value: the default level.
  }
  return std::nullopt;
}

// The environment first, then the registry, then 5. Text that is not a number counts as not set.
int ReadLevel() {
  if (const char* text = std::getenv("KESTRUNE_ENABLE_LOG"))
    if (auto level = ParseLevel(text)) return *level;
  if (auto level = RegistryLevel()) return *level;
  return kDefaultLevel;
}

// Deletes the folder's ".log" files last written more than seven days ago.
void DeleteOldLogs(const std::filesystem::path& folder) {
  const Platform::ULONGLONG now = Platform::CClock::SystemNow();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".log" || !entry.is_regular_file(ec)) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    const Platform::ULONGLONG written = Platform::UnixTimeToFileTimeUnits(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (written + kLogLifetime < now) std::filesystem::remove(entry.path(), ec);
  }
}

std::wstring g_instanceSubFolder;

}  // namespace

CLogger::CLogger(const std::wstring& subFolder) : level(ReadLevel()) {
  try {
    auto folder = GetLocalAppDataPath() / "Kestrune";
    if (!subFolder.empty()) {
      std::wstring relative = subFolder;  // "Aurelay 4\Measure": backslashes are folder separators
      std::replace(relative.begin(), relative.end(), L'\\', L'/');
      folder /= ToUtf8(relative);
    }
    folder /= "Logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    DeleteOldLogs(folder);
    const std::string executable = ToUtf8(CModulePath().GetFileName());
    path_ = folder / (executable + "." + std::to_string(Platform::GetCurrentProcessId()) + ".log");
  } catch (const std::exception&) {
    // Without a local application-data folder there is no log file; Print then writes nothing.
  }
}

CLogger::~CLogger() {
  if (file_) std::fclose(file_);
}

void CLogger::Write(const char* format, va_list args) {
  std::lock_guard lock(mutex_);
  if (!file_ && !path_.empty()) file_ = std::fopen(path_.c_str(), "a");
  if (!file_) return;
  Platform::SYSTEMTIME now{};
  Platform::GetLocalTime(&now);
  std::fprintf(file_, "[%02d-%02d-%04d %02d:%02d] ", now.wDay, now.wMonth, now.wYear, now.wHour, now.wMinute);
  std::vfprintf(file_, format, args);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void CLogger::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void CLogger::Print(int threshold, const char* format, ...) {
  if (level < threshold) return;
  va_list args;
  va_start(args, format);
  Write(format, args);
  va_end(args);
}

void CLogger::SetInstanceSubFolder(const std::wstring& subFolder) { g_instanceSubFolder = subFolder; }

CLogger& CLogger::GetInstance() {
  static CLogger instance(g_instanceSubFolder);
  return instance;
}

static CLogger& ProcessLogger() {
  static CLogger logger;
  return logger;
}
CLogger& g_Logger = ProcessLogger();

std::string SourceFileName(const char* sourcePath) {
  std::string path(sourcePath ? sourcePath : "");
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string::npos) path.erase(0, slash + 1);
  const auto dot = path.rfind('.');
  if (dot != std::string::npos && dot != 0) path.erase(dot);
  return path;
}

void LogCaughtException(const char* sourcePath, int line, const std::exception& e) {
  if (g_Logger.level < LogLevel::Error) return;
  g_Logger.Print("%s(%d): Caught exception:\n\t%s", SourceFileName(sourcePath).c_str(), line, e.what());
}

void OnTerminate() {
  if (g_Logger.level >= LogLevel::Info) g_Logger.Print("Termination handler invoked");
  std::abort();
}

}  // namespace Kestrune
