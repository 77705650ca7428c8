#pragma once

#include "core/analytics/event.h"
#include "core/analytics/ianalyticsservice.h"

namespace Kestrune::Analytics {

// An event that pushes itself, stamped, to its service when it goes out of scope; a null service makes it
// inert. Fields may be added until then.
class DelayedEvent : public Event {
 public:
  explicit DelayedEvent(IAnalyticsService* service) : service_(service) {}
  DelayedEvent(DelayedEvent&& other) noexcept : Event(std::move(other)), service_(other.service_) {
    other.service_ = nullptr;
  }
  DelayedEvent(const DelayedEvent&) = delete;
  DelayedEvent& operator=(const DelayedEvent&) = delete;
  DelayedEvent& operator=(DelayedEvent&&) = delete;
  ~DelayedEvent() override {
    if (service_) service_->PushDelayedEvent(*this);
  }

 private:
  IAnalyticsService* service_;
};

// "SoftwareLaunch" (Category "Start") with the string field "ImageName", the running module's file name.
DelayedEvent CreateSoftwareLaunchEvent(IAnalyticsService* service);
// "SoftwareQuit", no category and no fields.
DelayedEvent CreateSoftwareQuitEvent(IAnalyticsService* service);
// "UnexpectedError" (Category "Error") with the string field "Reason" when not empty and the int field
// "ErrorCode".
DelayedEvent CreateUnexpectedErrorEvent(IAnalyticsService* service, const std::string& reason, int errorCode);

// A new GUID as 32 upper-case hexadecimal digits. Throws CException "Failed to generated session GUID".
std::string NewSessionId();

}  // namespace Kestrune::Analytics
