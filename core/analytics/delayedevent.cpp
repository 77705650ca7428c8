#include "core/analytics/delayedevent.h"

#include <algorithm>

#include "core/shared/exception.h"
#include "core/shared/modulepath.h"
#include "core/shared/textconversion.h"
#include "platform/com/guid.h"
#include "platform/crypto/bcrypt.h"

namespace Kestrune::Analytics {

DelayedEvent CreateSoftwareLaunchEvent(IAnalyticsService* service) {
  DelayedEvent event(service);
  event.EventType = "SoftwareLaunch";
  event.Category = "Start";
  event.Fields.AddString("ImageName", ToUtf8(CModulePath().GetFileName()));
  return event;
}

DelayedEvent CreateSoftwareQuitEvent(IAnalyticsService* service) {
  DelayedEvent event(service);
  event.EventType = "SoftwareQuit";
  return event;
}

DelayedEvent CreateUnexpectedErrorEvent(IAnalyticsService* service, const std::string& reason, int errorCode) {
  DelayedEvent event(service);
  event.EventType = "UnexpectedError";
  event.Category = "Error";
  if (!reason.empty()) event.Fields.AddString("Reason", reason);
  event.Fields.AddInt("ErrorCode", errorCode);
  return event;
}

std::string NewSessionId() {
  // A random (version 4) GUID from the system's random generator.
  Platform::GUID guid{};
  Platform::HCRYPTPROV provider = 0;
  bool made = Platform::CryptAcquireContextW(&provider, nullptr, nullptr, Platform::PROV_RSA_AES,
                                             Platform::CRYPT_VERIFYCONTEXT);
  if (made) {
    made = Platform::CryptGenRandom(provider, sizeof guid, reinterpret_cast<Platform::BYTE*>(&guid));
    Platform::CryptReleaseContext(provider, 0);
  }
  if (!made) throw CException("Failed to generated session GUID", UnexpectedError);
  guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
  wchar_t text[39];
  Platform::StringFromGUID2(guid, text, 39);
  std::string id;
  for (const wchar_t* c = text; *c; ++c)
    if (*c != L'-' && *c != L'{' && *c != L'}') id.push_back(static_cast<char>(*c));
  return id;
}

}  // namespace Kestrune::Analytics
