#include "core/shared/logger.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "core/shared/formatstring.h"

namespace Kestrune {
namespace {

int ReadLevel() {
  if (const char* text = std::getenv("KESTRUNE_ENABLE_LOG")) return std::atoi(text);
  return 5;
}

std::filesystem::path LocalAppData() {
  if (const char* root = std::getenv("KESTRUNE_LOCALAPPDATA"); root && *root) return root;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".local" / "share";
}

std::string ExecutableName() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("process") : exe.filename().string();
}

std::wstring g_instanceSubFolder;

}  // namespace

CLogger::CLogger(const std::wstring& subFolder) : level(ReadLevel()) {
  auto folder = LocalAppData() / "Kestrune";
  if (!subFolder.empty()) folder /= subFolder;
  folder /= "Logs";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  path_ = folder / (ExecutableName() + "." + std::to_string(getpid()) + ".log");
}

CLogger::~CLogger() {
  if (file_) std::fclose(file_);
}

void CLogger::Write(const char* format, va_list args) {
  std::lock_guard lock(mutex_);
  if (!file_) file_ = std::fopen(path_.c_str(), "a");
  if (!file_) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::fprintf(file_, "[%02d-%02d-%04d %02d:%02d] ", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
               local.tm_hour, local.tm_min);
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

}  // namespace Kestrune
