/*
 * Converts the project header to and from XML text, with one Serialize per type handling both
 * directions according to the archive's mode. ToXml runs it on an empty document and prints the
 * result, while FromXml parses first and runs it on the first element. The header's Serialize
 * calls the part's once per list entry. Reading appends to both lists without clearing them, so
 * start from a freshly constructed header.
 */
#include "core/dsp/projectheader.h"

#include "core/shared/xml/xmlfields.h"

namespace Kestrune::DSP {

using Serialization::Xml::CXmlArchive;
using Serialization::Xml::NodeText;
using Serialization::Xml::XmlFields::Bool;
using Serialization::Xml::XmlFields::FirstElement;
using Serialization::Xml::XmlFields::Int32;
using Serialization::Xml::XmlFields::NextElement;
using Serialization::Xml::XmlFields::RecordElement;
using Serialization::Xml::XmlFields::Text;
using Node = rapidxml::xml_node<char>;

bool CProjectHeaderPart::Serialize(CXmlArchive& archive, Node* node) {
  node = RecordElement(archive, node, "ProjectHeaderPart");
  if (node == nullptr) return false;
  Text(archive, node, "Type", Type);
  Int32(archive, node, "Size", Size);
  return true;
}

bool CProjectHeader::Serialize(CXmlArchive& archive, Node* node) {
  node = RecordElement(archive, node, "ProjectHeader");
  if (node == nullptr) return false;
  if (archive.IsWriting()) {
    archive.AppendAttribute(*node, "xmlns", kProjectNamespace);
    archive.AppendElement(*node, "Version", Version);
    if (Node* versions = archive.AppendElement(*node, "SupportedVersions")) {
      for (const std::string& version : SupportedVersions) archive.AppendElement(*versions, "a:string", version);
    }
  } else {
    Text(archive, node, "Version", Version);
    if (Node* versions = node->first_node("SupportedVersions")) {
      // The prefix is matched as literal text, because rapidxml does not resolve namespaces; the
      // same list under another prefix would read as empty.
      for (Node* item = versions->first_node("a:string"); item != nullptr; item = item->next_sibling("a:string")) {
        SupportedVersions.push_back(NodeText(item));
      }
    }
  }
  Bool(archive, node, "Compressed", Compressed);
  Bool(archive, node, "Encrypted", Encrypted);
  Bool(archive, node, "PasswordProtected", PasswordProtected);
  if (archive.IsWriting()) {
    if (Node* parts = archive.AppendElement(*node, "Parts")) {
      for (CProjectHeaderPart& part : Parts) {
        // The element is created here, so the part fills it in instead of adding its own.
        if (Node* item = archive.AppendElement(*parts, "ProjectHeaderPart")) part.Serialize(archive, item);
      }
    }
  } else if (Node* parts = node->first_node("Parts")) {
    for (Node* item = FirstElement(parts); item != nullptr; item = NextElement(item)) {
      CProjectHeaderPart part;
      part.Serialize(archive, item);
      Parts.push_back(std::move(part));
    }
  }
  return true;
}

std::string CProjectHeader::ToXml() {
  CXmlArchive archive(true);
  // Passing the document itself makes Serialize create the root element.
  Serialize(archive, &archive.GetDocument());
  return archive.Print();
}

bool CProjectHeader::FromXml(std::string_view text) {
  CXmlArchive archive(false);
  archive.Parse(text);
  Node* root = archive.GetFirstElement();
  // Text without elements stops here, before Serialize touches any field.
  return root != nullptr && Serialize(archive, root);
}

}  // namespace Kestrune::DSP
