#pragma once

#include <string>

#include "core/shared/json/jsonobject.h"
#include "platform/win32/types.h"

namespace Kestrune {

// One inter-process message as it travels in its shared-memory block: {"Name": the sender's own
// message name (where answers go), "Data": the payload}, UTF-8 JSON followed by a zero.
class CIPCMessage : public Serialization::Json::JsonObject {
 public:
  CIPCMessage() = default;
  CIPCMessage(std::string name, std::string data) : Name(std::move(name)), Data(std::move(data)) {}
  void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                 bool inlineMembers) override;

  std::string Name;
  std::string Data;
};

// What a receiver learns of a delivered message besides its data.
struct CIPCResponse {
  std::string receiverName;  // the receiving window's class
  std::string senderName;    // the message's Name
  Platform::UINT messageCode;
};

}  // namespace Kestrune
