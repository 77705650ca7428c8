#include "core/softwaremanagement/applicationlauncher.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/textconversion.h"
#include "core/softwaremanagement/installedproducts.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/processobject.h"
#include "platform/win32/toolhelp.h"

namespace Kestrune::SoftwareManagement {

namespace {

struct Application {
  const char* name;
  const char* executable;
  std::array<const char*, 2> upgradeCodes;  // in order of preference; an unused one is null
};

const Application kApplications[] = {
    {"Measure", "Aurelay 4 Measure.exe", {"{2A8E5B14-D9C3-4A61-97F0-E3B6C15D8A40}", nullptr}},
    {"Ambivox", "Aurelay 4 Ambivox.exe", {"{7D3B91E8-4C06-4F5A-8B12-D5E8A73C6F09}", nullptr}},
    // The 32-bit plug-in's code, then the 64-bit one's.
    {"Plugin", "AurelayVSTPlugin4.exe",
     {"{E0F63C92-18B7-4D25-A4C8-6B29D1E07F35}", "{3E51C8D2-7A04-4F1B-9C36-58D0B2E47A91}"}},
};

const Application& ApplicationOf(int classifier) {
  if (classifier < 0 || classifier > 2)
    throw CException(FormatString("unkown application classifier %d", classifier), UnexpectedError);
  return kApplications[classifier];
}

bool IsExecutableRunning(const char* executable) {
  Platform::HANDLE snapshot = Platform::CreateToolhelp32Snapshot(Platform::TH32CS_SNAPPROCESS, 0);
  if (snapshot == Platform::INVALID_HANDLE_VALUE) return false;
  const std::wstring wanted = ToUtf16(executable);
  Platform::PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (auto more = Platform::Process32FirstW(snapshot, &entry); more && !found;
       more = Platform::Process32NextW(snapshot, &entry))
    found = wanted == entry.szExeFile;
  Platform::CloseHandle(snapshot);
  return found;
}

// The install location of the first installed product with one of the application's upgrade codes, the
// codes taken in order; empty when there is none.
std::string InstallLocationOf(const Application& application) {
  const auto products = GetInstalledProducts();
  for (const char* code : application.upgradeCodes) {
    if (!code) continue;
    for (const auto& product : products)
      if (product.upgradeCode == code && !product.installLocation.empty()) return product.installLocation;
  }
  return {};
}

}  // namespace

const char* GetApplicationName(int classifier) { return ApplicationOf(classifier).name; }
const char* GetApplicationExecutable(int classifier) { return ApplicationOf(classifier).executable; }

bool IsAmbivoxRunning() { return IsExecutableRunning(kApplications[Ambivox].executable); }
bool IsMeasureRunning() { return IsExecutableRunning(kApplications[Measure].executable); }

bool IsApplicationRunning(int classifier) {
  if (classifier == Measure) return IsMeasureRunning();
  if (classifier == Ambivox) return IsAmbivoxRunning();
  return false;
}

void LaunchApplication(int classifier, const std::string& arguments) {
  const Application& application = ApplicationOf(classifier);
  const std::string location = InstallLocationOf(application);
  if (location.empty()) throw CException(FormatString("%s not found", application.name), FileNotFound);
  const std::string program = (std::filesystem::path(location) / application.executable).string();
  // The path in quotes, so that one with blanks cannot start another program.
  std::wstring commandLine = ToUtf16("\"" + program + "\" " + arguments);
  Platform::STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  Platform::PROCESS_INFORMATION process{};
  if (!Platform::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, Platform::FALSE, 0, nullptr, nullptr,
                                &startup, &process))
    throw CException(FormatString("Failed to launch %s - error %d", application.name,
                                  static_cast<int>(Platform::GetLastError())),
                     UnexpectedError);
  Platform::CloseHandle(process.hThread);
  Platform::CloseHandle(process.hProcess);
}

void LaunchApplication(const std::string& classifier, const std::string& arguments) {
  for (int i = 0; i < 3; ++i) {
    if (classifier == kApplications[i].name) return LaunchApplication(i, arguments);
  }
  throw CException(FormatString("unkown application classifier %s", classifier.c_str()), UnexpectedError);
}

IApplicationLauncher& GetApplicationLauncher() {
  class CProductTableLauncher final : public IApplicationLauncher {
   public:
    bool IsApplicationRunning(int classifier) override { return SoftwareManagement::IsApplicationRunning(classifier); }
    void LaunchApplication(int classifier, const std::string& arguments) override {
      SoftwareManagement::LaunchApplication(classifier, arguments);
    }
  };
  static CProductTableLauncher launcher;
  return launcher;
}

}  // namespace Kestrune::SoftwareManagement
