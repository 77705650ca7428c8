/*
 * Holds a parameter's real value and converts it through the taper to the normalised scale used by
 * the host and the step functions. Value setters end in the private SetValue, which posts requests
 * to the automation delegate or, without one, goes straight to UpdateNormalizedValue, where value_
 * is written. Text conversions go through the display delegate, then the taper where a normalised
 * value is involved.
 */
#include "plugin/aax/aax_cparameter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace Kestrune::Aax {

template <class T>
AAX_CParameter<T>::AAX_CParameter(const char* identifier, const AAX_CString& name, T defaultValue,
                                  const AAX_ITaperDelegate<T>& taper, const AAX_IDisplayDelegate<T>& display,
                                  bool automatable)
    : name_(name), automatable_(automatable), taper_(taper.Clone()), display_(display.Clone()), default_(defaultValue) {
  // The buffer is zeroed and one byte longer than the limit, so a cut identifier still ends in a
  // zero byte.
  if (identifier) std::strncpy(identifier_, identifier, kMaxIdentifierLength);
  if (steps_ == 0) steps_ = type_ == kDiscrete ? 2 : 128;
  SetValue(default_);
}

template <class T>
AAX_CParameter<T>::~AAX_CParameter() {
  // The delegate is not owned: it must outlive the parameter or be detached first by setting a
  // null delegate.
  if (automation_) automation_->UnregisterParameter(identifier_);
  automation_ = nullptr;
}

template <class T>
void AAX_CParameter<T>::AddShortenedName(const AAX_IString& name) {
  shortNames_[static_cast<int32_t>(name.Length())] = AAX_CString(name);
}

template <class T>
const AAX_IString& AAX_CParameter<T>::ShortenedName(int32_t maxLength) const {
  if (shortNames_.empty() || maxLength >= static_cast<int64_t>(name_.Length())) return name_;
  // With short names of 3 and 6 characters, a limit of 4 finds the 6 and steps back to the 3; a
  // limit of 2 finds the 3 at the start and returns it although it is too long.
  auto longer = shortNames_.upper_bound(maxLength);
  if (longer == shortNames_.begin()) return longer->second;
  return std::prev(longer)->second;
}

template <class T>
void AAX_CParameter<T>::SetAutomationDelegate(AAX_IAutomationDelegate* delegate) {
  if (automation_) automation_->UnregisterParameter(identifier_);
  automation_ = delegate;
  if (automation_) automation_->RegisterParameter(identifier_);
}

template <class T>
void AAX_CParameter<T>::Touch() {
  if (automation_) automation_->PostTouchRequest(identifier_);
}

template <class T>
void AAX_CParameter<T>::Release() {
  if (automation_) automation_->PostReleaseRequest(identifier_);
}

template <class T>
void AAX_CParameter<T>::SetNormalizedDefaultValue(double normalized) {
  // Changes only the default; the current value stays until SetToDefaultValue.
  default_ = taper_->ConstrainRealValue(taper_->NormalizedToReal(normalized));
}

template <class T>
uint32_t AAX_CParameter<T>::GetStepValue() const {
  const double steps = steps_;
  // With one step or none there is no spacing, and steps - 1 could not serve as a divisor.
  if (steps < 2) return 0;
  // Adding 0.5 makes the truncating cast round to the nearest step: with 5 steps, 0.6 gives 2.4 +
  // 0.5 = 2.9, so step 2, while 1.0 gives 4.5, clamped to 4.
  const double step = GetNormalizedValue() / (1.0 / (steps - 1)) + 0.5;
  return static_cast<uint32_t>(std::clamp(step, 0.0, steps - 1));
}

template <class T>
void AAX_CParameter<T>::SetStepValue(uint32_t step) {
  const double steps = steps_;
  if (steps < 2) return;
  SetNormalizedValue(std::clamp((1.0 / (steps - 1)) * step, 0.0, 1.0));
}

template <class T>
bool AAX_CParameter<T>::GetValueString(AAX_IString* text) const {
  AAX_CString shown;
  const bool ok = display_->ValueToString(value_, &shown);
  // The text is written even when the display fails, unlike in GetStringFromNormalizedValue, which
  // then leaves it alone.
  text->Set(shown.Get());
  return ok;
}

template <class T>
bool AAX_CParameter<T>::GetNormalizedValueFromString(const AAX_IString& text, double* normalized) const {
  T value{};
  if (!display_->StringToValue(AAX_CString(text), &value)) return false;
  *normalized = taper_->RealToNormalized(value);
  // On a linear taper from 0 to 10, the text 12 writes 1.0 and answers false.
  return InRange(value);
}

template <class T>
bool AAX_CParameter<T>::GetStringFromNormalizedValue(double normalized, int32_t maxLength, AAX_IString* text) const {
  const T value = taper_->NormalizedToReal(normalized);
  AAX_CString shown;
  if (!display_->ValueToString(value, maxLength, &shown)) return false;
  text->Set(shown.Get());
  return InRange(value);
}

template <class T>
bool AAX_CParameter<T>::GetStringFromNormalizedValue(double normalized, AAX_IString* text) const {
  const T value = taper_->NormalizedToReal(normalized);
  AAX_CString shown;
  if (!display_->ValueToString(value, &shown)) return false;
  text->Set(shown.Get());
  return InRange(value);
}

template <class T>
bool AAX_CParameter<T>::SetValueFromString(const AAX_IString& text) {
  T value{};
  if (!display_->StringToValue(AAX_CString(text), &value)) return false;
  SetValue(value);
  return true;
}

template <class T>
bool AAX_CParameter<T>::GetValueAsBool(bool* value) const {
  if constexpr (std::is_same_v<T, bool>) {
    *value = value_;
    return true;
  }
  // The output stays untouched for another type, and the false lets GenerateSingleValuePacket try
  // the next getter.
  return false;
}

template <class T>
bool AAX_CParameter<T>::GetValueAsFloat(float* value) const {
  if constexpr (std::is_same_v<T, float>) {
    *value = value_;
    return true;
  }
  return false;
}

template <class T>
bool AAX_CParameter<T>::SetValueWithBool(bool value) {
  if constexpr (std::is_same_v<T, bool>) {
    SetValue(value);
    return true;
  }
  return false;
}

template <class T>
bool AAX_CParameter<T>::SetValueWithFloat(float value) {
  if constexpr (std::is_same_v<T, float>) {
    SetValue(value);
    return true;
  }
  return false;
}

template <class T>
void AAX_CParameter<T>::SetTaperDelegate(const AAX_ITaperDelegateBase& taper, bool preserveValue) {
  const auto* typed = dynamic_cast<const AAX_ITaperDelegate<T>*>(&taper);
  if (typed == nullptr) return;
  // Must be read before the taper is replaced. A value of 5 on 0 to 10 is 0.5; on a new 0 to 20,
  // preserving keeps 5 and requests 0.25, while not preserving keeps 0.5 and gives 10.
  const double normalized = GetNormalizedValue();
  taper_ = typed->Clone();
  // The same real value may now sit at another normalised position, so the next update must be
  // posted even if value_ compares equal.
  needsNotify_ = true;
  if (preserveValue) {
    SetValue(value_);
  } else {
    UpdateNormalizedValue(normalized);
  }
}

template <class T>
void AAX_CParameter<T>::SetDisplayDelegate(const AAX_IDisplayDelegateBase& display) {
  const auto* typed = dynamic_cast<const AAX_IDisplayDelegate<T>*>(&display);
  if (typed == nullptr) return;
  display_ = typed->Clone();
  // Only the text changes, and UpdateNormalizedValue may skip an equal value, so this posts
  // directly.
  if (automation_) automation_->PostCurrentValue(identifier_, GetNormalizedValue());
}

template <class T>
void AAX_CParameter<T>::UpdateNormalizedValue(double normalized) {
  const T value = taper_->NormalizedToReal(normalized);
  if (!needsNotify_ && value == value_) return;
  value_ = value;
  if (automation_) automation_->PostCurrentValue(identifier_, normalized);
  needsNotify_ = false;
}

template <class T>
void AAX_CParameter<T>::SetValue(T value) {
  const double normalized = taper_->RealToNormalized(value);
  if (automation_ == nullptr) {
    needsNotify_ = true;
    UpdateNormalizedValue(normalized);
    return;
  }
  Touch();
  automation_->PostSetValueRequest(identifier_, normalized);
  Release();
}

// The member bodies are visible only here, so another value type needs its own instantiation
// beside these.
template class AAX_CParameter<bool>;
template class AAX_CParameter<float>;

}  // namespace Kestrune::Aax
