#pragma once

#include <cstdint>
#include <string>

#include "core/shared/xml/xmlarchive.h"

// Two-way element fields of XML records. In writing mode each field function appends its element under
// `node`; in reading mode it looks for the first child of that name and leaves the value unchanged when the
// element is missing or its text does not convert.
namespace Kestrune::Serialization::Xml::XmlFields {

// The first child element named `name`; null when there is none or `node` is null.
XmlNode* Child(const XmlNode* node, const char* name);
// The first child element, and the element after `node` among its siblings; text nodes are skipped.
XmlNode* FirstElement(const XmlNode* node);
XmlNode* NextElement(const XmlNode* node);
// In writing mode, when `node` is the document itself, appends the record's element `name` and returns it
// (null when that fails); otherwise `node`.
XmlNode* RecordElement(CXmlArchive& archive, XmlNode* node, const char* name);

void Text(CXmlArchive& archive, XmlNode* node, const char* name, std::string& value);
void Int32(CXmlArchive& archive, XmlNode* node, const char* name, int32_t& value);
void Bool(CXmlArchive& archive, XmlNode* node, const char* name, bool& value);

}  // namespace Kestrune::Serialization::Xml::XmlFields
