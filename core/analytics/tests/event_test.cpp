/*
 * Pins down the JSON text of analytics events: which members appear, in what order, and how each
 * kind of field is written. Events are filled in, turned into text with ToString and compared
 * literally, so a change of member order or number format shows up here. One test reads the text
 * back through FromString, one extends the event by a subclass, and one compares the event time
 * with the platform clock.
 */
#include "core/analytics/event.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/win32/clock.h"

namespace Kestrune::Analytics {
namespace {

TEST(Event, WritesTheFixedMembersAlwaysAndTheOthersOnlyWhenSet) {
  Event empty;
  EXPECT_EQ(empty.ToString(), R"({"EventTime":"","TimezoneOffset":"","EventType":"","Fields":[]})");

  Event full;
  // The pointers stand in the order in which the members are expected in the text. Each gets the
  // next letter, 'a' for GroupId up to 'p' for EventType, so two swapped or mixed-up members show
  // in the comparison.
  std::string* members[] = {&full.GroupId,          &full.UniqueId,     &full.EventTime,     &full.Category,
                            &full.SubCategory,      &full.Cause,        &full.Name,          &full.PreviousState,
                            &full.CurrentState,     &full.AdditionalData96, &full.AdditionalDataMax,
                            &full.Comment,          &full.TimezoneOffset, &full.TrackID1,    &full.TrackID2,
                            &full.EventType};
  char letter = 'a';
  for (std::string* member : members) *member = std::string(1, letter++);
  EXPECT_EQ(full.ToString(),
            R"({"GroupId":"a","UniqueId":"b","EventTime":"c","Category":"d","SubCategory":"e","Cause":"f",)"
            R"("Name":"g","PreviousState":"h","CurrentState":"i","AdditionalData96":"j","AdditionalDataMax":"k",)"
            R"("Comment":"l","TimezoneOffset":"m","TrackID1":"n","TrackID2":"o","EventType":"p","Fields":[]})");
}

TEST(Event, FieldsOfEveryKind) {
  Event event;
  event.EventType = "DSPSettingsChanged";
  event.Fields.AddString("Text", std::string("a \"quoted\" text"));
  event.Fields.AddString("Chars", "chars");
  event.Fields.AddFile("Profile", "mic.ksmic");
  event.Fields.AddBool("On", true);
  event.Fields.AddInt("Rate", -48000);
  event.Fields.AddOutputGain(-1.5);
  EXPECT_EQ(event.ToString(),
            R"({"EventTime":"","TimezoneOffset":"","EventType":"DSPSettingsChanged","Fields":[)"
            R"({"Name":"Text","ValueString":"a \"quoted\" text"},{"Name":"Chars","ValueString":"chars"},)"
            R"({"Name":"Profile","ValueFile":"mic.ksmic"},{"Name":"On","ValueBool":true},)"
            R"({"Name":"Rate","ValueInt":-48000},{"Name":"OutputGain","ValueDec":-1.5}]})");
}

TEST(Event, DecimalsAreCutToTheirPlacesWithoutTrailingZeros) {
  struct Case {
    double value;
    int places;
    const char* text;
  };
  // Digits are cut, not rounded: 2.345 becomes 2.34 and 0.999 becomes 0.99. The double nearest to
  // 2.3 lies slightly below it, so plain cutting of its exact digits would give 2.2, yet 2.3 is
  // required. A negative value cut to nothing loses its sign, and 1e20 is beyond the range of
  // 64-bit integers.
  const Case cases[] = {
      {2.345, 2, "2.34"}, {-1.5, 2, "-1.5"}, {2.3, 1, "2.3"},   {2.0, 2, "2"},        {0.999, 2, "0.99"},
      {-0.001, 2, "0"},   {12.5, 0, "12"},   {1e20, 2, "100000000000000000000"}, {0.1, 5, "0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDecimal(c.value, c.places), c.text) << c.value << " " << c.places;

  // JSON has no notation for NaN, so the field stays in the list with null as its value.
  Event event;
  event.Fields.AddDecimal("Nan", std::numeric_limits<double>::quiet_NaN(), 2);
  EXPECT_NE(event.ToString().find(R"({"Name":"Nan","ValueDec":null})"), std::string::npos);
}

TEST(Event, ReadsBackWhatItWrites) {
  Event event;
  event.EventType = "PresetCreated";
  event.Category = "Preset";
  event.Comment = "x";
  event.Fields.AddString("Name", "Living room");
  event.Fields.AddBool("Off", false);
  event.Fields.AddInt("Count", 3);
  event.Fields.AddDecimal("Gain", 0.25, 2);
  const std::string text = event.ToString();

  Event read;
  read.FromString(text);
  EXPECT_EQ(read.EventType, "PresetCreated");
  EXPECT_EQ(read.Category, "Preset");
  EXPECT_EQ(read.Comment, "x");
  ASSERT_EQ(read.Fields.Items().size(), 4u);
  EXPECT_EQ(read.Fields.Items()[0].type, Event::FieldArray::Field::ValueString);
  EXPECT_EQ(read.Fields.Items()[0].text, "Living room");
  EXPECT_EQ(read.Fields.Items()[1].type, Event::FieldArray::Field::ValueBool);
  // Each kind of value has its own place in a field: integers in slot, decimals in number and
  // strings in text.
  EXPECT_EQ(read.Fields.Items()[2].slot, 3);
  EXPECT_DOUBLE_EQ(read.Fields.Items()[3].number, 0.25);
  // Writing the read event again has to give the same text. The part before "Gain" is taken from
  // the first text and the rest is spelled out, which also shows that 0.25 keeps both places after
  // the round trip.
  EXPECT_EQ(read.ToString(), text.substr(0, text.find("\"Gain\"")) + R"("Gain","ValueDec":0.25}]})");
}

// A subclass appends its own member after all of the event's.
struct MicEvent : Event {
  void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                 bool inlineMembers) override {
    Serialization::Json::JsonArchiveScope scope(archive, value, inlineMembers);
    // Passing true makes the base write into the object opened by the scope above instead of one
    // of its own, so its members come first and the closing brace follows the subclass's member.
    // The base omits its own unset SubCategory, so that name appears only once.
    Event::Serialize(archive, value, true);
    scope.Field("SubCategory", mic);
  }
  std::string mic = "MicID";
};

TEST(Event, ASubclassAppendsItsMembersInsideTheSameObject) {
  MicEvent event;
  event.EventType = "EnteredValidMicID";
  EXPECT_EQ(event.ToString(),
            R"({"EventTime":"","TimezoneOffset":"","EventType":"EnteredValidMicID","Fields":[],"SubCategory":"MicID"})");
}

TEST(Event, SetEventTimeTakesThePlatformClock) {
  // Virtual time stays on around both clock readings, since the comparison holds only if they fall
  // within the same unit of the event time.
  Platform::CClock::EnableVirtualTime();
  // The subtraction moves the zero point of the clock and the integer division drops the last four
  // digits, so EventTime is a whole number in a coarser unit.
  const uint64_t expected = (Platform::CClock::SystemNow() - 116444736000000000ULL) / 10000;
  Event event;
  event.SetEventTime();
  Platform::CClock::DisableVirtualTime();
  EXPECT_EQ(event.EventTime, std::to_string(expected));
  const int offset = std::stoi(event.TimezoneOffset);
  // The offset is in minutes and depends on the machine's time zone, so only its range is checked:
  // 14 hours either way, or 840 minutes.
  EXPECT_GE(offset, -14 * 60);
  EXPECT_LE(offset, 14 * 60);
}

}  // namespace
}  // namespace Kestrune::Analytics
