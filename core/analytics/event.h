#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/json/jsonobject.h"

namespace Kestrune::Analytics {

// One usage event. Strings other than EventTime, TimezoneOffset and EventType are written only when not
// empty; "Fields" comes last. A subclass may append members after calling Serialize with inlineMembers true.
class Event : public Serialization::Json::JsonObject {
 public:
  class FieldArray : public Serialization::Json::JsonObject {
   public:
    // One named value; its JSON object is {"Name": name, "<type name>": value}.
    struct Field : Serialization::Json::JsonObject {
      enum Type : int { ValueString = 1, ValueFile = 2, ValueBool = 3, ValueInt = 4, ValueDec = 5 };

      int type = ValueString;
      std::string Name;
      std::string text;  // ValueString and ValueFile
      int32_t slot = 0;  // the bool, the int, or the decimal places of ValueDec
      double number = 0.0;

      // ValueDec is written with at most `slot` decimal places, cut rather than rounded, without trailing
      // zeros (2.345 with 2 places: 2.34); a value that is not finite is written as null.
      void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                     bool inlineMembers) override;
    };

    void Clear() { fields.clear(); }
    Field& Add(const Field& field);
    Field& AddString(const std::string& name, const std::string& text);
    Field& AddString(const std::string& name, const char* text);
    Field& AddFile(const std::string& name, const std::string& path);
    Field& AddBool(const std::string& name, bool value);
    Field& AddInt(const std::string& name, int32_t value);
    Field& AddDecimal(const std::string& name, double value, int32_t decimalPlaces);
    Field& AddOutputGain(double gain) { return AddDecimal("OutputGain", gain, 2); }
    // "UnitSystem": "imperial" or "metric".
    Field& AddUnitSystem(const std::string& unitSystem) { return AddString("UnitSystem", unitSystem); }

    const std::vector<Field>& Items() const { return fields; }
    void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                   bool inlineMembers) override;

    std::vector<Field> fields;
  };

  Event() = default;
  Event(const Event&) = default;
  Event(Event&&) = default;
  Event& operator=(const Event&) = default;
  Event& operator=(Event&&) = default;

  // EventTime: milliseconds since 1970 (UTC) as decimal text; TimezoneOffset: the local offset from UTC in
  // minutes as signed decimal text. Both from the platform clock.
  void SetEventTime();

  void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                 bool inlineMembers) override;

  std::string GroupId, UniqueId, EventTime, Category, SubCategory, Cause, Name, PreviousState, CurrentState,
      AdditionalData96, AdditionalDataMax, Comment, TimezoneOffset, TrackID1, TrackID2, EventType;
  FieldArray Fields;
};

// The text of a decimal value cut to `places` decimal places, without trailing zeros.
std::string FormatDecimal(double value, int places);

}  // namespace Kestrune::Analytics
