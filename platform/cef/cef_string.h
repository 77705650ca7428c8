#pragma once

#include <string>

// The framework's string: UTF-16 code units inside, converting from and to UTF-8 std::string and wide text.
// Invalid UTF-8 and unpaired surrogates become U+FFFD when converted; UTF-16 kept as UTF-16 keeps every unit.

namespace Platform::Cef {

class CefString {
 public:
  CefString() = default;
  CefString(const std::string& utf8);
  CefString(const char* utf8);
  CefString(const std::wstring& wide);
  CefString(const wchar_t* wide);
  CefString(std::u16string utf16) : text_(std::move(utf16)) {}
  CefString(const char16_t* utf16);

  std::string ToString() const;
  std::wstring ToWString() const;
  const std::u16string& ToString16() const { return text_; }
  operator std::string() const { return ToString(); }
  operator std::wstring() const { return ToWString(); }

  const char16_t* c_str() const { return text_.c_str(); }
  size_t length() const { return text_.length(); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

  bool FromString(const std::string& utf8);
  bool FromWString(const std::wstring& wide);

  // Code-unit order.
  int compare(const CefString& other) const { return text_.compare(other.text_); }
  friend bool operator==(const CefString& a, const CefString& b) { return a.text_ == b.text_; }
  friend bool operator!=(const CefString& a, const CefString& b) { return a.text_ != b.text_; }
  friend bool operator<(const CefString& a, const CefString& b) { return a.text_ < b.text_; }

 private:
  std::u16string text_;
};

}  // namespace Platform::Cef
