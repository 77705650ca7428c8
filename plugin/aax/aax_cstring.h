#pragma once

#include <cstdint>
#include <string>

#include "platform/aax/plugininterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// The AAX glue's text: a byte string whose bytes are not interpreted.
class AAX_CString : public AAX_IString {
 public:
  AAX_CString() = default;
  // Copies up to the zero byte; null gives the empty text.
  AAX_CString(const char* text);  // NOLINT(google-explicit-constructor): texts convert as literals do
  explicit AAX_CString(std::string text) : text_(std::move(text)) {}
  // Copies the other's whole byte string.
  AAX_CString(const AAX_CString& other) = default;
  // Copies the other's Get up to its zero byte.
  explicit AAX_CString(const AAX_IString& other);
  AAX_CString& operator=(const AAX_CString& other);
  ~AAX_CString() override = default;

  uint32_t Length() const override { return static_cast<uint32_t>(text_.size()); }
  uint32_t MaxLength() const override { return 0xFFFFFFFE; }
  const char* Get() const override { return text_.c_str(); }
  void Set(const char* text) override { text_ = text ? text : ""; }
  AAX_IString& operator=(const char* text) override;
  AAX_IString& operator=(const AAX_IString& other) override;

  const std::string& StdString() const { return text_; }
  // No range check.
  char operator[](uint32_t position) const { return text_[position]; }
  char& operator[](uint32_t position) { return text_[position]; }
  void Clear() { text_.clear(); }
  // Removes `count` characters from `position`; a count past the end removes to the end, a position past the
  // end removes nothing.
  void Erase(uint32_t position, uint32_t count);
  // Appends the value in fixed notation with `decimals` digits after the point (0.5 and 3 give 0.500).
  void AppendNumber(double value, int32_t decimals);
  // Reads a number as a stream does (leading space skipped, the rest ignored); on failure 0 and false.
  bool ToDouble(double* value) const;

  // Compares the Get texts up to their zero bytes.
  friend bool operator==(const AAX_CString& a, const AAX_CString& b);

 private:
  std::string text_;
};

}  // namespace Kestrune::Aax
