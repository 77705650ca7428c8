/*
 * Tests parameters with their taper and display delegates, then the set that AddPluginParameters
 * builds. The taper maps a normalized value from 0 to 1 onto the real value and back, and the
 * display delegate turns real values into text and back. Without an automation delegate a setter
 * changes the value at once. With one it posts touch, set and release requests, and the value
 * waits for UpdateNormalizedValue. A recording delegate keeps that traffic as strings, so both the
 * calls and their order can be compared.
 */
#include "plugin/aax/aax_cparameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugin/aax/aax_cpacketdispatcher.h"
#include "plugin/aax/aax_cparametermanager.h"
#include "plugin/aax/pluginparameters.h"

namespace Kestrune::Aax {
namespace {

// Records what a parameter posts to its automation delegate.
class CRecordingDelegate : public AAX_IAutomationDelegate {
 public:
  Result RegisterParameter(const char* id) override { return Record("register", id); }
  Result UnregisterParameter(const char* id) override { return Record("unregister", id); }
  Result PostSetValueRequest(const char* id, double value) override { return Record("set", id, value); }
  Result PostCurrentValue(const char* id, double value) override { return Record("current", id, value); }
  Result PostTouchRequest(const char* id) override { return Record("touch", id); }
  Result PostReleaseRequest(const char* id) override { return Record("release", id); }
  Result Slot7(int32_t, int32_t) override { return kSuccess; }

  std::vector<std::string> calls;

 private:
  // Joins the call's name, the identifier and, for a value of zero or more, the first four
  // characters of its decimal text: 0.5 becomes "0.500000" and is recorded as "0.50". The digits
  // are cut, not rounded. The default of -1 marks calls that carry no value.
  Result Record(const char* what, const char* id, double value = -1) {
    calls.push_back(std::string(what) + " " + id + (value >= 0 ? " " + std::to_string(value).substr(0, 4) : ""));
    return kSuccess;
  }
};

// The taper's range of 0 to 1 makes real and normalized values equal, so tests can use the same
// number for both until they replace the taper.
std::unique_ptr<AAX_CParameter<float>> Float(const char* id = "0", float value = 0.25f) {
  return std::make_unique<AAX_CParameter<float>>(id, AAX_CString("A float"), value,
                                                 AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f),
                                                 AAX_CNumberDisplayDelegate<float, 3, 0>(), true);
}

std::unique_ptr<AAX_CParameter<bool>> Bool(bool value = false) {
  return std::make_unique<AAX_CParameter<bool>>("b", AAX_CString("A bool"), value, AAX_CBinaryTaperDelegate<bool>(),
                                                AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
}

// Formats any normalized value without setting the parameter, so one parameter can serve a whole
// table of cases.
std::string Text(const AAX_IParameter& parameter, double normalized, int32_t maxLength) {
  AAX_CString text;
  parameter.GetStringFromNormalizedValue(normalized, maxLength, &text);
  return text.StdString();
}

TEST(ParameterTest, IdentifiersKeepTheirFirst31Characters) {
  // Exactly at the limit the identifier stays whole, while the one of 40 characters loses its last
  // nine.
  const std::string exact(31, 'x');
  EXPECT_STREQ(Float(exact.c_str())->Identifier(), exact.c_str());
  EXPECT_STREQ(Float(std::string(40, 'y').c_str())->Identifier(), std::string(31, 'y').c_str());
}

TEST(ParameterTest, ANewParameterIsContinuousWith128Steps) {
  auto parameter = Float();
  EXPECT_EQ(parameter->GetNumberOfSteps(), 128u);
  EXPECT_EQ(parameter->GetType(), 1);
  EXPECT_EQ(parameter->GetOrientation(), 0);
  EXPECT_FLOAT_EQ(parameter->GetValue(), 0.25f);
  EXPECT_DOUBLE_EQ(parameter->GetNormalizedDefaultValue(), 0.25);
}

TEST(ParameterTest, StepValues) {
  auto parameter = Float();
  parameter->SetNumberOfSteps(2);
  struct Case {
    double normalized;
    // With two steps the change comes at 0.5: 0.49 still belongs to step 0, and 1.0 stays in the
    // last step instead of opening a third.
    uint32_t step;
  } cases[] = {{0.0, 0}, {0.49, 0}, {0.5, 1}, {1.0, 1}};
  for (const auto& c : cases) {
    parameter->SetNormalizedValue(c.normalized);
    EXPECT_EQ(parameter->GetStepValue(), c.step) << c.normalized;
  }
  parameter->SetStepValue(0);
  EXPECT_EQ(parameter->GetNormalizedValue(), 0.0);
  parameter->SetNumberOfSteps(5);
  // The steps are spread over the count minus one, so step 3 of 5 gives 3 / 4 = 0.75. Step 9 lies
  // past the last one and ends at 1.0.
  parameter->SetStepValue(3);
  EXPECT_DOUBLE_EQ(parameter->GetNormalizedValue(), 0.75);
  parameter->SetStepValue(9);
  EXPECT_DOUBLE_EQ(parameter->GetNormalizedValue(), 1.0);
  // Below two steps there is no interval to divide by: the count minus one is 0, or wraps around
  // for an unsigned 0. The step then reads as 0, and setting it gives 1.0.
  for (uint32_t steps : {0u, 1u}) {
    parameter->SetNumberOfSteps(steps);
    EXPECT_EQ(parameter->GetStepValue(), 0u);
    parameter->SetStepValue(0);
    EXPECT_DOUBLE_EQ(parameter->GetNormalizedValue(), 1.0);
  }
}

TEST(ParameterTest, ShortenedNamesPickTheLongestThatFits) {
  auto parameter = Float();
  parameter->SetName(AAX_CString("Twelve chars"));
  EXPECT_STREQ(parameter->ShortenedName(3).Get(), "Twelve chars");  // none stored
  parameter->AddShortenedName(AAX_CString("Abcd"));
  parameter->AddShortenedName(AAX_CString("Twel"));  // the same length replaces
  parameter->AddShortenedName(AAX_CString("Twelve c"));
  // A length of 12 or more has room for the full name. Below that the longest stored name that
  // fits is taken, so 11 gives the one of eight characters. When none fits, as for 3 or -1, the
  // shortest comes back even though it is too long.
  struct Case {
    int32_t length;
    const char* name;
  } cases[] = {{-1, "Twel"}, {3, "Twel"}, {4, "Twel"}, {7, "Twel"}, {8, "Twelve c"}, {11, "Twelve c"}, {12, "Twelve chars"}};
  for (const auto& c : cases) EXPECT_STREQ(parameter->ShortenedName(c.length).Get(), c.name) << c.length;
  parameter->ClearShortenedNames();
  EXPECT_STREQ(parameter->ShortenedName(4).Get(), "Twelve chars");
}

TEST(ParameterTest, TheBinaryParameterShowsItsTwoTextsAtEveryLength) {
  auto parameter = Bool();
  // The binary display ignores the limit, so "bypass" comes back whole even for 0 or -1. The
  // number display cuts its text instead.
  for (int32_t length : {-1, 0, 1, 2, 6, 31}) {
    EXPECT_EQ(Text(*parameter, 0.0, length), "bypass") << length;
    EXPECT_EQ(Text(*parameter, 1.0, length), "on") << length;
  }
  struct Case {
    const char* text;
    bool read;
    double normalized;
  } cases[] = {{"on", true, 1.0}, {"bypass", true, 0.0}, {"On", false, 7.0}, {"Bypass", false, 7.0}, {"", false, 7.0}};
  for (const auto& c : cases) {
    // 7.0 lies outside the normalized range, so finding it afterwards shows that a failed match
    // left the output alone. Matching is exact, including case.
    double normalized = 7.0;
    EXPECT_EQ(parameter->GetNormalizedValueFromString(AAX_CString(c.text), &normalized), c.read) << c.text;
    EXPECT_EQ(normalized, c.normalized) << c.text;
  }
  EXPECT_TRUE(parameter->SetValueFromString(AAX_CString("on")));
  EXPECT_TRUE(parameter->GetValue());
  // "off" is not one of this parameter's two texts, so the value set by "on" stays.
  EXPECT_FALSE(parameter->SetValueFromString(AAX_CString("off")));
  EXPECT_TRUE(parameter->GetValue());
}

TEST(ParameterTest, TheNumberParameterShowsThreeDecimalsCutToTheLimit) {
  auto parameter = Float();
  // The text is cut, not rounded, and a decimal point left at the end is dropped: "0.250" becomes
  // "0.2" at 3 and "0" at 2. The taper limits the value before it is formatted, so 2.0 shows as
  // "1.000".
  struct Case {
    double normalized;
    int32_t length;
    const char* text;
  } cases[] = {{0.25, 31, "0.250"}, {0.25, 3, "0.2"}, {0.25, 2, "0"}, {0.25, 1, "0"}, {0.25, 0, ""}, {1.0, 5, "1.000"},
               {0.5, 4, "0.50"}, {2.0, 31, "1.000"}};
  for (const auto& c : cases) EXPECT_EQ(Text(*parameter, c.normalized, c.length), c.text) << c.normalized << " " << c.length;
  AAX_CString full;
  // GetValueString does not cut here: with a limit of 1 it still gives "0.250", where
  // GetStringFromNormalizedValue gives "0".
  EXPECT_TRUE(parameter->GetValueString(1, &full));
  EXPECT_STREQ(full.Get(), "0.250");
}

TEST(ParameterTest, TextsOutsideTheTapersRangeAreReportedFalse) {
  auto parameter = Float();
  double normalized = 7.0;
  // False has two meanings for the output. A number outside the range still writes the limited
  // result, here 1.0 for "1.5", while text that is no number writes nothing.
  EXPECT_FALSE(parameter->GetNormalizedValueFromString(AAX_CString("1.5"), &normalized));
  EXPECT_EQ(normalized, 1.0);
  normalized = 7.0;
  EXPECT_FALSE(parameter->GetNormalizedValueFromString(AAX_CString("abc"), &normalized));
  EXPECT_EQ(normalized, 7.0);
  // Leading spaces and whatever follows the number are skipped.
  EXPECT_TRUE(parameter->GetNormalizedValueFromString(AAX_CString(" 0.75 dB"), &normalized));
  EXPECT_EQ(normalized, 0.75);
  EXPECT_FALSE(parameter->SetValueFromString(AAX_CString("abc")));
  EXPECT_FLOAT_EQ(parameter->GetValue(), 0.25f);
}

TEST(ParameterTest, LinearTaper) {
  // The range spans 8, so 0.25 maps to -2 + 0.25 * 8 = 0, and 4 maps back to (4 + 2) / 8 = 0.75.
  // Inputs beyond either end stop at that end.
  AAX_CLinearTaperDelegate<float, 0> taper(-2.0f, 6.0f);
  EXPECT_FLOAT_EQ(taper.NormalizedToReal(0.25), 0.0f);
  EXPECT_FLOAT_EQ(taper.NormalizedToReal(1.5), 6.0f);
  EXPECT_FLOAT_EQ(taper.NormalizedToReal(-1.0), -2.0f);
  EXPECT_DOUBLE_EQ(taper.RealToNormalized(4.0f), 0.75);
  EXPECT_DOUBLE_EQ(taper.RealToNormalized(9.0f), 1.0);
  EXPECT_FLOAT_EQ(taper.ConstrainRealValue(-3.0f), -2.0f);
  // NaN fails ordinary comparisons, so a plain range check could let it through. As a real value
  // or as a normalized one, it becomes the minimum.
  EXPECT_FLOAT_EQ(taper.ConstrainRealValue(std::numeric_limits<float>::quiet_NaN()), -2.0f);
  EXPECT_FLOAT_EQ(taper.NormalizedToReal(std::nan("")), -2.0f);
  // Equal ends leave a span of zero to divide by, and the answer is then 0.0.
  EXPECT_EQ((AAX_CLinearTaperDelegate<float, 0>(1.0f, 1.0f).RealToNormalized(1.0f)), 0.0);
  AAX_CBinaryTaperDelegate<bool> binary;
  EXPECT_FALSE(binary.NormalizedToReal(0.0));
  // The change to true is not at the middle: 0.01 is already enough.
  EXPECT_TRUE(binary.NormalizedToReal(0.01));
  EXPECT_EQ(binary.RealToNormalized(true), 1.0);
}

TEST(ParameterTest, TypedAccessorsAnswerOnlyTheirOwnType) {
  auto real = Float();
  auto flag = Bool(true);
  bool b = false;
  float f = 0;
  int32_t n = 0;
  double d = 0;
  AAX_CString s;
  EXPECT_TRUE(real->GetValueAsFloat(&f));
  EXPECT_FALSE(real->GetValueAsBool(&b));
  EXPECT_TRUE(flag->GetValueAsBool(&b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(flag->GetValueAsFloat(&f));
  // Neither parameter holds one of these types, so the getters and setters refuse instead of
  // converting.
  for (AAX_IParameter* p : {static_cast<AAX_IParameter*>(real.get()), static_cast<AAX_IParameter*>(flag.get())}) {
    EXPECT_FALSE(p->GetValueAsInt32(&n));
    EXPECT_FALSE(p->GetValueAsDouble(&d));
    EXPECT_FALSE(p->GetValueAsString(&s));
    EXPECT_FALSE(p->SetValueWithInt32(1));
    EXPECT_FALSE(p->SetValueWithDouble(1));
    EXPECT_FALSE(p->SetValueWithString(AAX_CString("1")));
  }
  EXPECT_FALSE(real->SetValueWithBool(true));
  EXPECT_TRUE(real->SetValueWithFloat(0.5f));
  EXPECT_FLOAT_EQ(real->GetValue(), 0.5f);
  // Refused although 0.0f could be read as false: the argument's type decides, not its value.
  EXPECT_FALSE(flag->SetValueWithFloat(0.0f));
  EXPECT_TRUE(flag->SetValueWithBool(false));
  EXPECT_FALSE(flag->GetValue());
}

TEST(ParameterTest, WithADelegateSettersOnlyPostRequests) {
  // Declared before the parameter so that it outlives it: the parameter's destructor still calls
  // UnregisterParameter on it.
  CRecordingDelegate delegate;
  auto parameter = Float("7");
  parameter->SetAutomationDelegate(&delegate);
  parameter->SetNormalizedValue(0.5);
  // The setter has only sent its request, so the old value remains until UpdateNormalizedValue
  // applies the new one.
  EXPECT_FLOAT_EQ(parameter->GetValue(), 0.25f);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"register 7", "touch 7", "set 7 0.50", "release 7"}));
  delegate.calls.clear();
  parameter->UpdateNormalizedValue(0.5);
  parameter->UpdateNormalizedValue(0.5);  // unchanged and nothing due: not posted again
  EXPECT_FLOAT_EQ(parameter->GetValue(), 0.5f);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"current 7 0.50"}));
  parameter->SetDisplayDelegate(AAX_CNumberDisplayDelegate<float, 3, 0>());
  EXPECT_EQ(delegate.calls.back(), "current 7 0.50");
  delegate.calls.clear();
  // With false the normalized 0.5 is kept, so the real value becomes 0.5 * 2 = 1.0 and the current
  // value is posted.
  parameter->SetTaperDelegate(AAX_CLinearTaperDelegate<float, 0>(0.0f, 2.0f), false);  // the real value follows
  EXPECT_FLOAT_EQ(parameter->GetValue(), 1.0f);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"current 7 0.50"}));
  delegate.calls.clear();
  // With true the real 1.0 is kept. In the new range that is 1 / 4 = 0.25, a new normalized value,
  // so it goes out as a request like any other set.
  parameter->SetTaperDelegate(AAX_CLinearTaperDelegate<float, 0>(0.0f, 4.0f), true);  // the real value stays
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"touch 7", "set 7 0.25", "release 7"}));
  parameter->SetTaperDelegate(AAX_CBinaryTaperDelegate<bool>(), true);  // another type: ignored
  // Cleared last, so that only the destructor's call is left to compare.
  delegate.calls.clear();
  parameter.reset();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"unregister 7"}));
}

TEST(ParameterTest, AnUnchangedValueIsPostedOnlyWhenANotificationIsDue) {
  CRecordingDelegate delegate;
  auto parameter = Float("7", 0.0f);
  parameter->SetAutomationDelegate(&delegate);
  parameter->UpdateNormalizedValue(0.0);  // construction applied it already
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"register 7"}));
  parameter->SetTaperDelegate(AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f), false);  // sets the flag
  // The value is 0 under both tapers, so this post comes from the flag and not from a change.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"register 7", "current 7 0.00"}));
}

TEST(PluginParametersTest, TheBypassAndTheProcessorsParametersInIndexOrder) {
  AAX_CParameterManager manager;
  AAX_CPacketDispatcher dispatcher;
  // The bypass is added without being listed and takes index 0. The listed parameters follow,
  // identified by their position in the list, so identifier "0" sits at index 1 and "1" at index
  // 2.
  AddPluginParameters(manager, dispatcher,
                      {{"Calibration bypass with a name longer than 31", 1.0f, true, 0x7FFFFFFF, false},
                       {"Plugin mode", 0.0f, false, 2, true}});
  ASSERT_EQ(manager.NumParameters(), 3);
  AAX_IParameter& bypass = *manager.GetParameter(0);
  EXPECT_STREQ(bypass.Identifier(), "MasterBypassID");
  EXPECT_STREQ(bypass.Name().Get(), "Master Bypass");
  EXPECT_EQ(bypass.GetNumberOfSteps(), 2u);
  EXPECT_EQ(bypass.GetType(), 0);
  EXPECT_EQ(bypass.GetNormalizedValue(), 0.0);
  // Normalized 0.0, the starting value, is the end labelled "bypass".
  EXPECT_EQ(Text(bypass, 0.0, 8), "bypass");

  AAX_IParameter& first = *manager.GetParameter(1);
  EXPECT_STREQ(first.Identifier(), "0");
  // The name has 45 characters and is cut to 31, which leaves the space after "name" at its end.
  EXPECT_STREQ(first.Name().Get(), "Calibration bypass with a name ");
  // No short name is listed, yet a length of 4 gives the first four characters, so shortened names
  // were stored from the full one.
  EXPECT_STREQ(first.ShortenedName(4).Get(), "Cali");
  // The largest signed 32-bit count passes through unchanged.
  EXPECT_EQ(first.GetNumberOfSteps(), 0x7FFFFFFFu);
  EXPECT_EQ(first.GetType(), 1);
  EXPECT_EQ(first.GetOrientation(), 0);
  EXPECT_TRUE(first.Automatable());
  AAX_CString text;
  first.GetValueString(&text);
  EXPECT_STREQ(text.Get(), "1.000");

  AAX_IParameter& second = *manager.GetParameter(2);
  EXPECT_STREQ(second.Identifier(), "1");
  EXPECT_EQ(second.GetType(), 0);
  EXPECT_EQ(second.GetOrientation(), 19);
  EXPECT_FALSE(second.Automatable());
}

}  // namespace
}  // namespace Kestrune::Aax
