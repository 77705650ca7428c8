/*
 * Converts single XML attributes to and from typed members, with the archive's direction deciding
 * which way each call goes. Reading looks the attribute up, converts its text into a local value
 * and assigns the member only when that succeeds. Writing formats the value and appends it, and a
 * failed append becomes an exception. Both integer overloads share one template that takes its
 * limits from the member's type.
 */
#include "measure/configuration/settingsattributes.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <locale>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/shared/xml/xmlfields.h"

namespace Kestrune::Configuration::SettingsAttributes {

namespace {

using Attribute = rapidxml::xml_attribute<char>;

const Attribute* Find(const XmlNode* node, const char* name) {
  return node == nullptr ? nullptr : node->first_attribute(name);
}

void Append(CXmlArchive& archive, XmlNode* node, const char* name, std::string_view text) {
  // A null node is tolerated when reading but not when writing, where skipping it would silently
  // lose a value.
  if (node == nullptr || !archive.AppendAttribute(*node, name, text)) throw std::bad_alloc();
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading white space, an optional sign and decimal digits, as stream extraction reads them; nothing when
// there are no digits or the number is outside [min, max] (both within 32 bits).
std::optional<int64_t> LeadingInteger(const Attribute* attribute, int64_t min, int64_t max) {
  if (attribute == nullptr) return std::nullopt;
  const char* begin = attribute->value();
  const char* end = begin + attribute->value_size();
  while (begin != end && IsSpace(*begin)) ++begin;
  bool negative = false;
  // At most one sign is consumed. In "+-5" the minus is left over, and from_chars does not accept
  // it for an unsigned target, so the text is refused.
  if (begin != end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
  uint64_t magnitude = 0;
  auto [stop, error] = std::from_chars(begin, end, magnitude);
  // The bound keeps the conversion to int64_t below in range. A magnitude of 4294967296 still
  // passes here and is refused by the range check, while a 23-digit number already fails in
  // from_chars.
  if (error != std::errc() || magnitude > (uint64_t{1} << 32)) return std::nullopt;
  // Negating after widening lets the lowest value through: "-2147483648" has a magnitude that
  // int32_t cannot hold, but its negative fits.
  const int64_t number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (number < min || number > max) return std::nullopt;
  return number;
}

template <typename Integer>
void IntegerField(CXmlArchive& archive, XmlNode* node, const char* name, Integer& value) {
  if (archive.IsWriting()) {
    Append(archive, node, name, std::to_string(value));
  } else if (auto number = LeadingInteger(Find(node, name), std::numeric_limits<Integer>::min(),
                                          std::numeric_limits<Integer>::max())) {
    value = static_cast<Integer>(*number);
  }
}

}  // namespace

XmlNode* Element(CXmlArchive& archive, XmlNode* node, const char* name) {
  if (!archive.IsWriting()) return Serialization::Xml::XmlFields::Child(node, name);
  XmlNode* element = node == nullptr ? nullptr : archive.AppendElement(*node, name);
  if (element == nullptr) throw std::bad_alloc();
  return element;
}

void Field(CXmlArchive& archive, XmlNode* node, const char* name, std::string& value) {
  if (archive.IsWriting()) {
    // Reading stops at a zero byte, so a value with one would come back shortened.
    if (value.find('\0') != std::string::npos)
      throw std::invalid_argument(std::string("attribute ") + name + " holds a zero byte");
    Append(archive, node, name, value);
  } else if (const Attribute* attribute = Find(node, name)) {
    value.assign(attribute->value(), strnlen(attribute->value(), attribute->value_size()));
  }
}

void Field(CXmlArchive& archive, XmlNode* node, const char* name, bool& value) {
  if (archive.IsWriting()) {
    Append(archive, node, name, Serialization::Xml::BoolToString(value));
  } else if (const Attribute* attribute = Find(node, name)) {
    // The element rule, applied to the attribute's text.
    XmlNode text(rapidxml::node_data);
    // The node only refers to the attribute's characters, with their length given, and is gone
    // before the attribute is.
    text.value(attribute->value(), attribute->value_size());
    Serialization::Xml::ParseBool(&text, value);
  }
}

void Field(CXmlArchive& archive, XmlNode* node, const char* name, int32_t& value) {
  IntegerField(archive, node, name, value);
}

void Field(CXmlArchive& archive, XmlNode* node, const char* name, uint32_t& value) {
  IntegerField(archive, node, name, value);
}

void Field(CXmlArchive& archive, XmlNode* node, const char* name, double& value) {
  if (archive.IsWriting()) {
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // 32 are enough.
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    Append(archive, node, name, std::string_view(text, static_cast<size_t>(end - text)));
  } else if (const Attribute* attribute = Find(node, name)) {
    std::istringstream stream(std::string(attribute->value(), attribute->value_size()));
    stream.imbue(std::locale::classic());
    double number = 0.0;
    // A failed extraction may still store something in the local, such as 0 for "abc", so the
    // member is assigned only on success.
    if (stream >> number) value = number;
  }
}

}  // namespace Kestrune::Configuration::SettingsAttributes
