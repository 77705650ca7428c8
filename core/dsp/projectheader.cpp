#include "core/dsp/projectheader.h"

namespace Kestrune::DSP {

namespace {

using Serialization::Xml::CXmlArchive;
using Serialization::Xml::NodeText;
using Node = rapidxml::xml_node<char>;

Node* ElementFor(CXmlArchive& archive, Node* node, const char* name) {
  if (archive.IsWriting() && node->type() == rapidxml::node_document) return archive.AppendElement(*node, name);
  return node;
}

Node* FirstElement(Node* node) {
  while (node != nullptr && node->type() != rapidxml::node_element) node = node->next_sibling();
  return node;
}

void TextField(CXmlArchive& archive, Node* node, const char* name, std::string& value) {
  if (archive.IsWriting()) {
    archive.AppendElement(*node, name, value);
  } else if (Node* child = node->first_node(name)) {
    value = NodeText(child);
  }
}

void BoolField(CXmlArchive& archive, Node* node, const char* name, bool& value) {
  if (archive.IsWriting()) {
    archive.AppendElement(*node, name, Serialization::Xml::BoolToString(value));
  } else {
    Serialization::Xml::ParseBool(node->first_node(name), value);
  }
}

}  // namespace

bool CProjectHeaderPart::Serialize(CXmlArchive& archive, Node* node) {
  node = ElementFor(archive, node, "ProjectHeaderPart");
  if (node == nullptr) return false;
  TextField(archive, node, "Type", Type);
  if (archive.IsWriting()) {
    if (const char* size = archive.AllocateNumber(Size)) archive.AppendElement(*node, "Size", size);
  } else {
    Serialization::Xml::ParseInt(node->first_node("Size"), Size);
  }
  return true;
}

bool CProjectHeader::Serialize(CXmlArchive& archive, Node* node) {
  node = ElementFor(archive, node, "ProjectHeader");
  if (node == nullptr) return false;
  if (archive.IsWriting()) {
    archive.AppendAttribute(*node, "xmlns", kProjectNamespace);
    archive.AppendElement(*node, "Version", Version);
    if (Node* versions = archive.AppendElement(*node, "SupportedVersions")) {
      for (const std::string& version : SupportedVersions) archive.AppendElement(*versions, "a:string", version);
    }
  } else {
    TextField(archive, node, "Version", Version);
    if (Node* versions = node->first_node("SupportedVersions")) {
      for (Node* item = versions->first_node("a:string"); item != nullptr; item = item->next_sibling("a:string")) {
        SupportedVersions.push_back(NodeText(item));
      }
    }
  }
  BoolField(archive, node, "Compressed", Compressed);
  BoolField(archive, node, "Encrypted", Encrypted);
  BoolField(archive, node, "PasswordProtected", PasswordProtected);
  if (archive.IsWriting()) {
    if (Node* parts = archive.AppendElement(*node, "Parts")) {
      for (CProjectHeaderPart& part : Parts) {
        if (Node* item = archive.AppendElement(*parts, "ProjectHeaderPart")) part.Serialize(archive, item);
      }
    }
  } else if (Node* parts = node->first_node("Parts")) {
    for (Node* item = FirstElement(parts->first_node()); item != nullptr; item = FirstElement(item->next_sibling())) {
      CProjectHeaderPart part;
      part.Serialize(archive, item);
      Parts.push_back(std::move(part));
    }
  }
  return true;
}

std::string CProjectHeader::ToXml() {
  CXmlArchive archive(true);
  Serialize(archive, &archive.GetDocument());
  return archive.Print();
}

bool CProjectHeader::FromXml(std::string_view text) {
  CXmlArchive archive(false);
  archive.Parse(text);
  Node* root = archive.GetFirstElement();
  return root != nullptr && Serialize(archive, root);
}

}  // namespace Kestrune::DSP
