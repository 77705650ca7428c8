#pragma once

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_string.h"
#include "platform/cef/cef_values.h"

namespace Platform::Cef {

enum cef_process_id_t {
  PID_BROWSER = 0,
  PID_RENDERER = 1,
};
using CefProcessId = cef_process_id_t;

// A named message with a list of arguments between the browser and a render process. The sender's object
// is serialised when it is sent and stays writable; the receiver gets a new message that is read-only,
// arguments included.
class CefProcessMessage : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);
  // The layer's delivery: a read-only message holding `arguments` (which become read-only too).
  static CefRefPtr<CefProcessMessage> CreateDelivered(const CefString& name, CefRefPtr<CefListValue> arguments);

  bool IsValid() const { return true; }
  bool IsReadOnly() const { return readOnly_; }
  // A writable deep copy.
  CefRefPtr<CefProcessMessage> Copy() const;
  CefString GetName() const { return name_; }
  // The same list every time.
  CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }

 private:
  CefProcessMessage(CefString name, CefRefPtr<CefListValue> arguments, bool readOnly)
      : name_(std::move(name)), arguments_(std::move(arguments)), readOnly_(readOnly) {}
  ~CefProcessMessage() override = default;

  const CefString name_;
  const CefRefPtr<CefListValue> arguments_;
  const bool readOnly_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};

}  // namespace Platform::Cef
