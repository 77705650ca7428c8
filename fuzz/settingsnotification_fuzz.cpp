// The settings-notification reader: any argument text reads into a map, or nothing, without failing; the
// map it gives crosses as a new message unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ambivox/configuration/settingsnotification.h"

using Platform::Cef::CefProcessMessage;
using Platform::Cef::CefRefPtr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SettingsNotification");
  message->GetArgumentList()->SetString(0, std::string(reinterpret_cast<const char*>(data), size));
  const Kestrune::Serialization::Sqlite::ChangedColumns read = ReadSettingsNotificationMessage(message);
  if (ReadSettingsNotificationMessage(CreateSettingsNotificationMessage(read)) != read) std::abort();
  return 0;
}
