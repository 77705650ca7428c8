// The other process of the configuration store's tests, started as a real child. The store's folder comes
// from the inherited $KESTRUNE_LOCALAPPDATA; the mutex name from "--dbmutex=<name>".
//   configpeer increment <count> --dbmutex=<name>  adds 1 to Main.VURefreshDelay <count> times, each under a
//                                                   table object
//   configpeer hold <marker> --dbmutex=<name>       opens the store, takes a table object, writes the marker
//                                                   file, then sleeps until killed
//   configpeer read <file> --dbmutex=<name>         opens the store and writes VURefreshDelay into the file
//   configpeer write <marker> <milliseconds> --dbmutex=<name>
//                                                   in one transaction stores the settings of device
//                                                   "peer-device", writes the marker file, waits (0: until
//                                                   killed) and commits
//   configpeer toggle-mono <mapping> <device> <folder> --dbmutex=<name>
//                                                   the MIDI mono button: reads the mapping, writes
//                                                   <folder>/read, waits for <folder>/locked, then under the
//                                                   store's lock writes the inverted IsMonoEnabled alone
//   configpeer notify --dbmutex=<name> --sim-channel=<fd>
//                                                   a render process: turns AggressiveOvertakeEnabled off and
//                                                   sends the settings notification of that save; then three
//                                                   that cannot be read; then waits for "Quit"
// Exit codes: 0 done, 2 bad arguments, 3 a failure.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/settingsnotification.h"
#include "core/shared/sqlite/sqlitetransaction.h"
#include "platform/cef/frameworkthreads.h"
#include "platform/cef/socketmessagechannel.h"
#include "platform/win32/clock.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/tests/polling.h"

using namespace Platform;
using namespace Platform::Cef;

namespace {

std::string MutexName(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--dbmutex=", 10) == 0) return argv[i] + 10;
  return std::string();
}

// The notification of a save, then messages that a faulty sender could send.
int Notify(CAmbivoxConfig& config, int argc, char** argv) {
  const std::optional<int> descriptor = CSocketMessageChannel::FindSwitch(argc, argv);
  if (!descriptor || !CFrameworkThreads::StartRenderProcess()) return 2;
  std::shared_ptr<CSocketMessageChannel> channel = CSocketMessageChannel::Adopt(*descriptor);
  channel->SetReceiver(CefTaskRunner::GetForThread(TID_RENDERER), [](int, CefRefPtr<CefProcessMessage> message) {
    if (message->GetName() == CefString("Quit")) PostQuitMessage(0);
  });
  config.settingsChangedCallback = [&](const Kestrune::Serialization::Sqlite::ChangedColumns& changed) {
    channel->Send(1, CreateSettingsNotificationMessage(changed));
  };
  config.SetAggressiveOvertakeEnabled(false);
  CefRefPtr<CefProcessMessage> number = CefProcessMessage::Create("SettingsNotification");
  number->GetArgumentList()->SetInt(0, 7);
  channel->Send(1, number);
  for (const char* text : {"{\"Settings\":[1,2]}", "{\"Settings\":{\"Main\":\"x\",\"SettingsGeneral\":[1,null]}}"}) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SettingsNotification");
    message->GetArgumentList()->SetString(0, text);
    channel->Send(1, message);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  CFrameworkThreads::Stop();
  return 0;
}

// A DSP button write from a copy read before a page's change.
int ToggleMono(CAmbivoxConfig& config, char** argv) {
  auto preset = config.GetPresetMappingConfig(std::stoll(argv[2]), PersistentPresetStatuses);
  const std::filesystem::path folder = argv[4];
  if (!preset) return 3;
  std::ofstream(folder / "read") << "read";
  if (!Eventually([&] { return std::filesystem::exists(folder / "locked"); })) return 3;
  auto lock = config.CreateLockGuard();
  preset->IsMonoEnabled = !preset->IsMonoEnabled;
  config.UpdateDSPConfig(argv[3], preset, {static_cast<int>(DSPConfigField::IsMonoEnabled)});
  return 0;
}

// A write transaction that stays open for a while, or until the process is killed.
int WriteAndWait(CAmbivoxConfig& config, char** argv) {
  Kestrune::Serialization::Sqlite::SqliteTransaction transaction(config.connection);
  auto device = std::make_shared<Kestrune::Audio::COutputDeviceParameters>();
  device->deviceId = "peer-device";
  config.SaveDeviceSettings(device);
  std::ofstream(argv[2]) << "written";
  const int milliseconds = std::stoi(argv[3]);
  Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : INFINITE);
  transaction.Commit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    CAmbivoxConfig config(MutexName(argc, argv));
    if (mode == "increment" && argc > 2) {
      for (int i = std::stoi(argv[2]); i > 0; --i) {
        auto table = config.GetMainTable();
        table->SetVURefreshDelay(table->VURefreshDelay + 1)->Save();
      }
      return 0;
    }
    if (mode == "hold" && argc > 2) {
      auto table = config.GetMainTable();
      std::ofstream(argv[2]) << "held";
      Sleep(INFINITE);
    }
    if (mode == "read" && argc > 2) {
      std::ofstream(argv[2]) << config.GetMainTable()->VURefreshDelay;
      return 0;
    }
    if (mode == "write" && argc > 3) return WriteAndWait(config, argv);
    if (mode == "toggle-mono" && argc > 4) return ToggleMono(config, argv);
    if (mode == "notify") return Notify(config, argc, argv);
    return 2;
  } catch (const std::exception&) {
    return 3;
  }
}
