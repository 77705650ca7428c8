/*
 * Represents a session as a numbered folder, in which marker files stand for flags and a text file
 * holds the log. The constructor claims a folder and the destructor deletes it, while the static
 * methods and the two mode functions find it again from the handle alone. They share no memory
 * with the session object, so each query goes to the file system.
 */
#include "platform/msi/installsession.h"

#include <fstream>
#include <system_error>

#include "platform/win32/failureinjection.h"
#include "platform/win32/knownfolders.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

constexpr const char* kLogFile = "log.txt";
constexpr const char* kVerboseFile = "verbose";
constexpr const char* kRebootFile = "rebootatend";

std::filesystem::path SessionsFolder() {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) path[0] = L'\0';
  return std::filesystem::path(WideToUtf8Text(path)) / "Kestrune" / "Installer" / "Sessions";
}

std::filesystem::path SessionFolder(MSIHANDLE install) { return SessionsFolder() / std::to_string(install); }

// Opening the file for writing creates it or empties an existing one, so setting a flag twice
// succeeds like setting it once.
bool Touch(const std::filesystem::path& file) { return static_cast<bool>(std::ofstream(file)); }

}  // namespace

CInstallSession::CInstallSession(bool verboseLogging) {
  const auto sessions = SessionsFolder();
  std::error_code error;
  std::filesystem::create_directories(sessions, error);
  // The first free number; creating the folder claims it. Whatever else holds a number is passed over.
  for (handle_ = 1; !std::filesystem::create_directory(sessions / std::to_string(handle_), error); ++handle_)
    if (error && error != std::errc::file_exists) throw std::system_error(error, "cannot open an install session");
  folder_ = sessions / std::to_string(handle_);
  if (verboseLogging) Touch(folder_ / kVerboseFile);
}

CInstallSession::~CInstallSession() {
  std::error_code error;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the program.
  std::filesystem::remove_all(folder_, error);
}

std::vector<std::string> CInstallSession::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ / kLogFile);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool CInstallSession::Exists(MSIHANDLE install) {
  std::error_code error;
  // Zero is never a session, since numbering starts at 1. A plain file under a number does not
  // count either, hence is_directory.
  return install != 0 && std::filesystem::is_directory(SessionFolder(install), error);
}

bool CInstallSession::IsVerbose(MSIHANDLE install) {
  std::error_code error;
  return std::filesystem::exists(SessionFolder(install) / kVerboseFile, error);
}

void CInstallSession::AppendLog(MSIHANDLE install, const std::string& line) {
  if (!Exists(install)) return;
  // The stream is opened and closed for each line, so LogLines sees the line as soon as this
  // returns.
  std::ofstream(SessionFolder(install) / kLogFile, std::ios::app) << line << '\n';
}

UINT MsiSetMode(MSIHANDLE install, MSIRUNMODE mode, BOOL state) {
  if (auto code = CFailureInjection::Take("MsiSetMode")) return *code;
  // The handle is checked before the mode, so an unknown handle with an unsupported mode answers
  // ERROR_INVALID_HANDLE.
  if (!CInstallSession::Exists(install)) return ERROR_INVALID_HANDLE;
  if (mode != MSIRUNMODE_REBOOTATEND) return ERROR_ACCESS_DENIED;
  const auto flag = SessionFolder(install) / kRebootFile;
  std::error_code error;
  // Removing a flag that was never set is no error, so clearing the mode twice succeeds. The comma
  // expression yields whether the removal failed.
  if (state ? !Touch(flag) : (std::filesystem::remove(flag, error), static_cast<bool>(error))) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

BOOL MsiGetMode(MSIHANDLE install, MSIRUNMODE mode) {
  std::error_code error;
  return CInstallSession::Exists(install) && mode == MSIRUNMODE_REBOOTATEND &&
         std::filesystem::exists(SessionFolder(install) / kRebootFile, error);
}

}  // namespace Platform
