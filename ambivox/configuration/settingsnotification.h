#pragma once

#include "core/shared/json/jsonobject.h"
#include "core/shared/sqlite/sqlitedatabase.h"
#include "platform/cef/cef_process_message.h"

// The settings-change notification: which columns of which tables a process saved, as the process message
// "SettingsNotification" whose argument 0 is the JSON text {"Settings":{"<table>":["<column>",...],...}}.

// The JSON layout of the message: writes its source map, or reads into its target map.
class CMessageLayout : public Kestrune::Serialization::Json::JsonObject {
 public:
  // Reading: a "Settings" member that is not an object, a table member that is not an array, an array
  // element that is neither a string nor null (which reads as "") and a name that is not UTF-8 text (an
  // escaped lone low surrogate) are left out.
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;

  const Kestrune::Serialization::Sqlite::ChangedColumns* source = nullptr;
  Kestrune::Serialization::Sqlite::ChangedColumns* target = nullptr;
};

Platform::Cef::CefRefPtr<Platform::Cef::CefProcessMessage> CreateSettingsNotificationMessage(
    const Kestrune::Serialization::Sqlite::ChangedColumns& changed);
// The map that argument 0 of `message` carries; empty (or what was read before a fault) when the message is
// missing, has no arguments, or its argument 0 is not a JSON text of the layout. Never fails.
Kestrune::Serialization::Sqlite::ChangedColumns ReadSettingsNotificationMessage(
    Platform::Cef::CefRefPtr<Platform::Cef::CefProcessMessage> message);
