#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/xml/xmlarchive.h"

namespace Kestrune::DSP {

// The namespace URI of project documents and their header; readers ignore it.
inline constexpr const char* kProjectNamespace = "http://www.kestrune.com/schemas/project";

// Part types of a calibration project file.
inline constexpr const char* kEqbPartType = "eqb";
inline constexpr const char* kProjectPartType = "ksproj";

// The byte that ends the header text of a calibration project file.
inline constexpr char kHeaderTerminator = 0x1B;

// One entry of the header's part list: its type and length in bytes (-1: the rest of the file).
struct CProjectHeaderPart {
  std::string Type;
  int32_t Size = 0;

  bool Serialize(Serialization::Xml::CXmlArchive& archive, rapidxml::xml_node<char>* node);
  bool operator==(const CProjectHeaderPart&) const = default;
};

// The plain XML header ("ProjectHeader") at the start of a calibration project file.
struct CProjectHeader {
  std::string Version;
  bool Compressed = false;
  bool Encrypted = false;
  bool PasswordProtected = false;
  std::vector<CProjectHeaderPart> Parts;
  std::vector<std::string> SupportedVersions;

  // Writing: appends "ProjectHeader" when `node` is the document, else writes into `node`.
  bool Serialize(Serialization::Xml::CXmlArchive& archive, rapidxml::xml_node<char>* node);

  // The header element printed without indentation.
  std::string ToXml();
  // Fills the header from the first element of `text`; a damaged text throws CException (UnexpectedError).
  // False for a text without elements.
  bool FromXml(std::string_view text);

  bool operator==(const CProjectHeader&) const = default;
};

}  // namespace Kestrune::DSP
