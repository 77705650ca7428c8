/*
 * Builds messages that differ in their argument list: a fresh one, the one handed in, or a deep
 * copy.
 */
#include "platform/cef/cef_process_message.h"

namespace Platform::Cef {

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new CefProcessMessage(name, CefListValue::Create(), false);
}

CefRefPtr<CefProcessMessage> CefProcessMessage::CreateDelivered(const CefString& name,
                                                                CefRefPtr<CefListValue> arguments) {
  if (!arguments) arguments = CefListValue::Create();
  // Freezes the caller's own list, not a copy, so other holders cannot change it either.
  arguments->MakeReadOnly();
  return new CefProcessMessage(name, std::move(arguments), true);
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() const {
  return new CefProcessMessage(name_, arguments_->Copy(), false);
}

}  // namespace Platform::Cef
