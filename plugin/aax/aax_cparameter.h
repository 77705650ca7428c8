#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/aax/plugininterfaces.h"
#include "plugin/aax/aax_cstring.h"
#include "plugin/aax/aax_displaydelegates.h"
#include "plugin/aax/aax_taperdelegates.h"

namespace Kestrune::Aax {

// A typed parameter (bool or float) with a taper and a display. With an automation delegate attached, its
// setters only post touch, set-value and release requests; the value changes when the host's update arrives
// through UpdateNormalizedValue.
template <class T>
class AAX_CParameter final : public AAX_IParameter {
 public:
  static constexpr uint32_t kMaxIdentifierLength = 31;
  static constexpr int32_t kDiscrete = 0;
  static constexpr int32_t kContinuous = 1;

  // The identifier keeps its first 31 characters; the delegates are copied.
  AAX_CParameter(const char* identifier, const AAX_CString& name, T defaultValue, const AAX_ITaperDelegate<T>& taper,
                 const AAX_IDisplayDelegate<T>& display, bool automatable);
  // Unregisters from the automation delegate.
  ~AAX_CParameter() override;
  AAX_CParameter(const AAX_CParameter&) = delete;
  AAX_CParameter& operator=(const AAX_CParameter&) = delete;

  const char* Identifier() const override { return identifier_; }
  void SetName(const AAX_IString& name) override { name_ = AAX_CString(name); }
  const AAX_IString& Name() const override { return name_; }
  // Stored under its length, replacing one of the same length.
  void AddShortenedName(const AAX_IString& name) override;
  // The full name when it fits or no short name is stored; else the longest short name that fits, or the
  // shortest when none fits.
  const AAX_IString& ShortenedName(int32_t maxLength) const override;
  void ClearShortenedNames() override { shortNames_.clear(); }
  bool Automatable() const override { return automatable_; }
  void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) override;
  void Touch() override;
  void Release() override;
  void SetNormalizedValue(double normalized) override { SetValue(taper_->NormalizedToReal(normalized)); }
  double GetNormalizedValue() const override { return taper_->RealToNormalized(value_); }
  void SetNormalizedDefaultValue(double normalized) override;
  double GetNormalizedDefaultValue() const override { return taper_->RealToNormalized(default_); }
  void SetToDefaultValue() override { SetValue(default_); }
  void SetNumberOfSteps(uint32_t steps) override { steps_ = steps; }
  uint32_t GetNumberOfSteps() const override { return steps_; }
  uint32_t GetStepValue() const override;
  void SetStepValue(uint32_t step) override;
  // The length is not applied.
  bool GetValueString(int32_t maxLength, AAX_IString* text) const override { return GetValueString(text); }
  bool GetValueString(AAX_IString* text) const override;
  // True when the text reads and its value lies within the taper's range (outside, the limited value is
  // still written).
  bool GetNormalizedValueFromString(const AAX_IString& text, double* normalized) const override;
  bool GetStringFromNormalizedValue(double normalized, int32_t maxLength, AAX_IString* text) const override;
  bool GetStringFromNormalizedValue(double normalized, AAX_IString* text) const override;
  bool SetValueFromString(const AAX_IString& text) override;
  bool GetValueAsBool(bool* value) const override;
  bool GetValueAsInt32(int32_t*) const override { return false; }
  bool GetValueAsFloat(float* value) const override;
  bool GetValueAsDouble(double*) const override { return false; }
  bool GetValueAsString(AAX_IString*) const override { return false; }
  bool SetValueWithBool(bool value) override;
  bool SetValueWithInt32(int32_t) override { return false; }
  bool SetValueWithFloat(float value) override;
  bool SetValueWithDouble(double) override { return false; }
  bool SetValueWithString(const AAX_IString&) override { return false; }
  void SetType(int32_t type) override { type_ = type; }
  int32_t GetType() const override { return type_; }
  void SetOrientation(int32_t orientation) override { orientation_ = orientation; }
  int32_t GetOrientation() const override { return orientation_; }
  // A taper for another value type is ignored.
  void SetTaperDelegate(const AAX_ITaperDelegateBase& taper, bool preserveValue) override;
  // A display for another value type is ignored.
  void SetDisplayDelegate(const AAX_IDisplayDelegateBase& display) override;
  // Applies a normalised value: unchanged values are skipped unless a notification is due; the host is told
  // the value applied.
  void UpdateNormalizedValue(double normalized) override;

  T GetValue() const { return value_; }

 private:
  void SetValue(T value);
  bool InRange(T value) const { return value >= taper_->GetMinimumValue() && value <= taper_->GetMaximumValue(); }

  char identifier_[kMaxIdentifierLength + 1] = {};
  AAX_CString name_;
  std::map<int32_t, AAX_CString> shortNames_;
  bool automatable_;
  uint32_t steps_ = 0;
  int32_t type_ = kContinuous;
  int32_t orientation_ = 0;
  std::unique_ptr<AAX_ITaperDelegate<T>> taper_;
  std::unique_ptr<AAX_IDisplayDelegate<T>> display_;
  AAX_IAutomationDelegate* automation_ = nullptr;
  bool needsNotify_ = true;
  T value_{};
  T default_;
};

extern template class AAX_CParameter<bool>;
extern template class AAX_CParameter<float>;

}  // namespace Kestrune::Aax
