#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/shared/xml/xmlarchive.h"
#include "core/shared/xml/xmlfields.h"

// Two-way element forms of the project records: the general fields and those only projects use. In writing
// mode each function appends its element under `node`; in reading mode it looks for the first child of that
// name and leaves the field unchanged when the element is missing or its text does not convert.
namespace Kestrune::Project::XmlFields {

using Archive = Serialization::Xml::CXmlArchive;
using Node = rapidxml::xml_node<char>;

using Serialization::Xml::XmlFields::Bool;
using Serialization::Xml::XmlFields::Child;
using Serialization::Xml::XmlFields::FirstElement;
using Serialization::Xml::XmlFields::Int32;
using Serialization::Xml::XmlFields::NextElement;
using Serialization::Xml::XmlFields::RecordElement;
using Serialization::Xml::XmlFields::Text;

void UInt64(Archive& archive, Node* node, const char* name, uint64_t& value);
// Written with 17 significant digits, so that it reads back bit for bit.
void Double(Archive& archive, Node* node, const char* name, double& value);
// "Left", "Right", "None". Reading: false when the element is missing.
bool Channel(Archive& archive, Node* node, const char* name, int32_t& value);
// Items "a:KeyValueOfstringstring" holding "a:Key" and "a:Value", in key order; a repeated key keeps its
// first value.
void Map(Archive& archive, Node* node, const char* name, std::map<std::string, std::string>& value);
// One "Value" element per number.
void NumberList(Archive& archive, Node* node, const char* name, std::vector<double>& value);
// Text of the number as written into documents (%.17g).
std::string DoubleText(double value);

// A container `name` with one `itemName` element per record. Reading takes every child element of the
// container, whatever its name; a record whose Serialize fails ends the list.
template <typename Record>
void RecordList(Archive& archive, Node* node, const char* name, const char* itemName, std::vector<Record>& list) {
  if (archive.IsWriting()) {
    Node* container = archive.AppendElement(*node, name);
    if (container == nullptr) return;
    for (Record& record : list) {
      Node* item = archive.AppendElement(*container, itemName);
      if (item != nullptr) record.Serialize(archive, item);
    }
    return;
  }
  Node* container = Child(node, name);
  if (container == nullptr) return;
  for (Node* item = FirstElement(container); item != nullptr; item = NextElement(item)) {
    Record record;
    if (!record.Serialize(archive, item)) break;
    list.push_back(std::move(record));
  }
}

}  // namespace Kestrune::Project::XmlFields
