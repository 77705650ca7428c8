// Another host process for the tests of the plug-in's services.
//   servicepeer analytics <rounds> <tag>
//       in virtual time, <rounds> times in a row: an analytics service whose listening clock runs for five
//       seconds with the profile "<tag>-<round>.ksproj", then ends (its record goes to the listening-time file)
//   servicepeer save <tag>
//       appends the records "<tag>-0", "<tag>-1", ... to the listening-time file, one update under its lock
//       each, until it is killed
//   servicepeer send <window class> <message code> <data>
//       sends the message to the receiver window of that class; exits with 0 when it was delivered
#include <string>

#include "core/analytics/timelistenedfile.h"
#include "core/shared/files.h"
#include "core/shared/ipcmessagesender.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/clock.h"
#include "plugin/source/aurelayanalytics.h"

namespace {

int ListenInRounds(int rounds, const std::string& tag) {
  Platform::CClock::EnableVirtualTime();
  for (int round = 0; round < rounds; ++round) {
    AurelayAnalytics::Settings settings;
    settings.Enabled = false;
    settings.SessionId = tag;
    settings.StorePath = Kestrune::GetLocalAppDataPath() / ("store-" + tag);
    AurelayAnalytics analytics(settings);
    analytics.UpdateStatistics(UISettings(), juce::String(tag + "-" + std::to_string(round) + ".ksproj"), true);
    analytics.UpdatePlaybackState(true, 1);
    Platform::CClock::AdvanceMilliseconds(5000);
  }
  return 0;
}

int SaveUntilKilled(const std::string& tag) {
  const auto path = AurelayAnalytics::GetTimeListenedPath();
  for (int n = 0;; ++n) {
    Kestrune::Analytics::CTimeListenedFileLock lock(path);
    Kestrune::Analytics::TimeListenedFile file = Kestrune::Analytics::TimeListenedFile::Load(path);
    AurelayAnalytics::StatisticsData record;
    record.CalibrationProfile = tag + "-" + std::to_string(n);
    record.TotalTime = 1;
    file.Events.push_back(record.ToString());
    file.Save(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "analytics" && argc == 4) return ListenInRounds(std::stoi(argv[2]), argv[3]);
    if (mode == "save" && argc == 3) return SaveUntilKilled(argv[2]);
    if (mode == "send" && argc == 5) {
      Kestrune::CIPCMessageSender sender(Kestrune::ToUtf16(argv[2]), "PluginServicesTestSender");
      return sender.Send(static_cast<Platform::UINT>(std::stoul(argv[3], nullptr, 0)), argv[4]) == 1 ? 0 : 1;
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return 2;
  }
  return 3;
}
