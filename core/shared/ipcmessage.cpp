#include "core/shared/ipcmessage.h"

#include "core/shared/json/jsonarchivescope.h"

namespace Kestrune {

void CIPCMessage::Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                            bool inlineMembers) {
  Serialization::Json::JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("Name", Name);
  scope.Field("Data", Data);
}

}  // namespace Kestrune
