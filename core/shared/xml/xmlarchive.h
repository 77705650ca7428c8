#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <rapidxml/rapidxml.hpp>

namespace Kestrune::Serialization::Xml {

using XmlDocument = rapidxml::xml_document<char>;
using XmlNode = rapidxml::xml_node<char>;

// The two-way archive through which XML records serialise: one document with its memory pool, whether the
// records are being written or read, the element being handled and, for lists, the name of their items.
// Node names and texts handed to the document must live in its pool (AllocateString, AllocateNumber).
class CXmlArchive {
 public:
  explicit CXmlArchive(bool writing);
  CXmlArchive(const CXmlArchive&) = delete;
  CXmlArchive& operator=(const CXmlArchive&) = delete;

  bool IsWriting() const { return writing_; }
  XmlDocument& GetDocument() { return document_; }
  const XmlDocument& GetDocument() const { return document_; }

  const std::string& GetElementName() const { return elementName_; }
  void SetElementName(std::string name) { elementName_ = std::move(name); }
  const std::string& GetItemName() const { return itemName_; }
  void SetItemName(std::string name) { itemName_ = std::move(name); }

  // A zero-terminated copy of `text` in the pool; null when the pool cannot allocate.
  const char* AllocateString(std::string_view text);
  // The decimal text of `value` in the pool ("-1" for -1); null when the pool cannot allocate.
  const char* AllocateNumber(int32_t value);

  // Appends <name>value</name> under `parent` and returns it; null (nothing appended) when an allocation fails.
  XmlNode* AppendElement(XmlNode& parent, std::string_view name, std::string_view value);
  // Appends an empty element <name/> under `parent`; null when an allocation fails.
  XmlNode* AppendElement(XmlNode& parent, std::string_view name);
  // Adds attribute name="value" to `node`; false when an allocation fails.
  bool AppendAttribute(XmlNode& node, std::string_view name, std::string_view value);

  // Replaces the document by the parsed `text` (the archive keeps its own copy of it).
  // Throws CException (UnexpectedError) "XML parse error: <reason> at offset <n>" for a damaged document,
  // which then stays empty.
  void Parse(std::string_view text);
  // The first element of the document; null for a document without elements.
  XmlNode* GetFirstElement() { return document_.first_node(); }
  // The document printed without indentation.
  std::string Print() const;

 private:
  bool writing_;
  std::string elementName_;
  std::string itemName_;
  std::vector<char> text_;  // the parsed text; the document's nodes point into it
  XmlDocument document_;
};

// "true" or "false".
const char* BoolToString(bool value);
// The node's text, lower-cased: "true" or "1" gives true, anything else false. A null node leaves `target`.
void ParseBool(const XmlNode* node, bool& target);
// The node's text as a signed decimal 32-bit number; an empty, non-numeric or out-of-range text (or a null
// node) leaves `target` unchanged.
void ParseInt(const XmlNode* node, int32_t& target);

// The text of a node as a string (empty for a null node).
std::string NodeText(const XmlNode* node);

}  // namespace Kestrune::Serialization::Xml
