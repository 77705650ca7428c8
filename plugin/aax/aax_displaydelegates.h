#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/aax/plugininterfaces.h"
#include "plugin/aax/aax_cstring.h"

namespace Kestrune::Aax {

// Turns a parameter's real value into text and text into a real value.
template <class T>
class AAX_IDisplayDelegate : public AAX_IDisplayDelegateBase {
 public:
  virtual std::unique_ptr<AAX_IDisplayDelegate> Clone() const = 0;
  virtual bool ValueToString(T value, int32_t maxLength, AAX_CString* text) const = 0;
  virtual bool ValueToString(T value, AAX_CString* text) const = 0;
  virtual bool StringToValue(const AAX_CString& text, T* value) const = 0;
};

// One text for false, one for true, compared case-sensitively; the length limit is not applied.
template <class T>
class AAX_CBinaryDisplayDelegate final : public AAX_IDisplayDelegate<T> {
  static_assert(std::is_same_v<T, bool>, "a binary display shows bools");

 public:
  AAX_CBinaryDisplayDelegate(const char* falseText, const char* trueText) : false_(falseText), true_(trueText) {}
  std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const override {
    return std::make_unique<AAX_CBinaryDisplayDelegate>(false_.Get(), true_.Get());
  }
  bool ValueToString(T value, int32_t, AAX_CString* text) const override { return ValueToString(value, text); }
  bool ValueToString(T value, AAX_CString* text) const override {
    *text = value ? true_ : false_;
    return true;
  }
  bool StringToValue(const AAX_CString& text, T* value) const override {
    *value = text == true_;
    return *value || text == false_;
  }

 private:
  AAX_CString false_;
  AAX_CString true_;
};

// The number with `Precision` digits after the point and nothing after it.
template <class T, int32_t Precision = 2, int32_t SpaceAfter = 0>
class AAX_CNumberDisplayDelegate final : public AAX_IDisplayDelegate<T> {
  static_assert(std::is_arithmetic_v<T> && SpaceAfter == 0, "a plain number");

 public:
  std::unique_ptr<AAX_IDisplayDelegate<T>> Clone() const override {
    return std::make_unique<AAX_CNumberDisplayDelegate>();
  }
  // Cut to `maxLength` characters, without a trailing point; a limit of 0 or less gives the empty text.
  bool ValueToString(T value, int32_t maxLength, AAX_CString* text) const override {
    ValueToString(value, text);
    const uint32_t limit = maxLength > 0 ? static_cast<uint32_t>(maxLength) : 0;
    if (text->Length() > limit) text->Erase(limit, text->Length() - limit);
    if (limit > 0 && text->Length() == limit && (*text)[limit - 1] == '.') text->Erase(limit - 1, 1);
    return true;
  }
  bool ValueToString(T value, AAX_CString* text) const override {
    text->Clear();
    text->AppendNumber(static_cast<double>(value), Precision);
    return true;
  }
  // On failure the value becomes 0.
  bool StringToValue(const AAX_CString& text, T* value) const override {
    double read = 0.0;
    const bool ok = text.ToDouble(&read);
    *value = ok ? static_cast<T>(read) : T{};
    return ok;
  }
};

}  // namespace Kestrune::Aax
