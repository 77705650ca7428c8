#pragma once

#include <cstdint>
#include <string>

#include "core/shared/xml/xmlarchive.h"

// Two-way attribute fields of the settings files, whose values are all attributes of their section elements.
// Writing appends and throws std::bad_alloc when the document cannot grow. Reading leaves the value unchanged
// when the element is null, the attribute is missing or its text does not convert.
namespace Kestrune::Configuration::SettingsAttributes {

using Serialization::Xml::CXmlArchive;
using Serialization::Xml::XmlNode;

// The element `name` under `node`: appended when writing; when reading the first child of that name, null
// when there is none or `node` is null.
XmlNode* Element(CXmlArchive& archive, XmlNode* node, const char* name);

// Attribute `name` of `node`; reading takes the first attribute of that name.
// - text: as it stands, entities decoded, up to a zero byte (which no file can hold: writing refuses one
//   with std::invalid_argument);
// - bool: "true" in any letter case or exactly "1" is true, any other text false;
// - signed and unsigned: leading white space, an optional sign and decimal digits, anything after them
//   ignored; a number outside the member's range, for an unsigned member a negative one too, is refused;
// - double: stream extraction in the classic locale; written in the shortest form that reads back exactly.
void Field(CXmlArchive& archive, XmlNode* node, const char* name, std::string& value);
void Field(CXmlArchive& archive, XmlNode* node, const char* name, bool& value);
void Field(CXmlArchive& archive, XmlNode* node, const char* name, int32_t& value);
void Field(CXmlArchive& archive, XmlNode* node, const char* name, uint32_t& value);
void Field(CXmlArchive& archive, XmlNode* node, const char* name, double& value);

}  // namespace Kestrune::Configuration::SettingsAttributes
