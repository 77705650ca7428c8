#pragma once

#include <string>
#include <vector>

#include "core/shared/json/jsonobject.h"

namespace Kestrune::Analytics {

// The envelope of a batch: who sent its events.
class HeaderEvent : public Serialization::Json::JsonObject {
 public:
  void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                 bool inlineMembers) override;

  std::string ComputerId, Product, Version, SessionId, PlatformVersion, UserId;
};

// A batch as uploaded and as stored: {"Header": {...}, "Events": [event, ...]}.
class BatchRecord : public Serialization::Json::JsonObject {
 public:
  void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                 bool inlineMembers) override;
  // False, and the record unchanged, for a text that is not such a batch (not JSON, no header, no events).
  bool Parse(const std::string& text);

  HeaderEvent Header;
  std::vector<std::string> Events;  // each an event's JSON text
};

}  // namespace Kestrune::Analytics
