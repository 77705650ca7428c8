#include "core/shared/xml/xmlfields.h"

namespace Kestrune::Serialization::Xml::XmlFields {

namespace {

XmlNode* SkipToElement(XmlNode* node) {
  while (node != nullptr && node->type() != rapidxml::node_element) node = node->next_sibling();
  return node;
}

}  // namespace

XmlNode* Child(const XmlNode* node, const char* name) { return node == nullptr ? nullptr : node->first_node(name); }

XmlNode* FirstElement(const XmlNode* node) { return node == nullptr ? nullptr : SkipToElement(node->first_node()); }

XmlNode* NextElement(const XmlNode* node) { return SkipToElement(node->next_sibling()); }

XmlNode* RecordElement(CXmlArchive& archive, XmlNode* node, const char* name) {
  if (archive.IsWriting() && node->type() == rapidxml::node_document) return archive.AppendElement(*node, name);
  return node;
}

void Text(CXmlArchive& archive, XmlNode* node, const char* name, std::string& value) {
  if (archive.IsWriting()) {
    archive.AppendElement(*node, name, value);
  } else if (XmlNode* child = Child(node, name)) {
    value = NodeText(child);
  }
}

void Int32(CXmlArchive& archive, XmlNode* node, const char* name, int32_t& value) {
  if (archive.IsWriting()) {
    if (const char* text = archive.AllocateNumber(value)) archive.AppendElement(*node, name, text);
  } else {
    ParseInt(Child(node, name), value);
  }
}

void Bool(CXmlArchive& archive, XmlNode* node, const char* name, bool& value) {
  if (archive.IsWriting()) {
    archive.AppendElement(*node, name, BoolToString(value));
  } else {
    ParseBool(Child(node, name), value);
  }
}

}  // namespace Kestrune::Serialization::Xml::XmlFields
