#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/shared/files.h"
#include "core/shared/xml/xmlarchive.h"

namespace Kestrune::Serialization {

namespace XmlFile {

// The whole file, opened with OpenInputFile (whose exceptions pass).
std::string Read(const std::filesystem::path& path);
// Logs "Error while <action> <name>", then the caught-exception line of `sourceFile` and `line`, at error level.
void LogFailure(const char* action, const std::string& name, const char* sourceFile, int line,
                const std::exception& e);

}  // namespace XmlFile

// Loading and saving of a record kept in an XML file; the record is the derived class T, which lists its
// values in one two-way operation `void Serialize(Xml::CXmlArchive& archive, Xml::XmlNode* node)`: when
// reading, `node` is the document's root element, whatever its name; when writing, the document itself.
// Failures are logged with the caller's source file and line, which the defaults fill in.
template <typename T>
class CXmlSerializable {
 public:
  // Reads the record from XML text: 0, or 3 when the text does not parse ("Error while deserializing <name>"
  // is logged; the whole text is parsed before any value is read, so the record is unchanged). A document
  // without elements changes nothing.
  int FromXml(std::string_view text, const std::string& name, const char* sourceFile = __builtin_FILE(),
              int line = __builtin_LINE()) {
    Xml::CXmlArchive archive(false);
    try {
      archive.Parse(text);
      if (Xml::XmlNode* root = archive.GetFirstElement()) Self().Serialize(archive, root);
    } catch (const std::exception& e) {
      XmlFile::LogFailure("deserializing", name, sourceFile, line, e);
      return 3;
    }
    return 0;
  }

  // The record's document, printed without declaration, indentation or line breaks. Throws what building
  // the document throws.
  std::string ToXml() {
    Xml::CXmlArchive archive(true);
    Self().Serialize(archive, &archive.GetDocument());
    return archive.Print();
  }

 protected:
  // Reads the file at `path`: as FromXml; the file's own failures (OpenInputFile) are thrown.
  int LoadXmlFile(const std::filesystem::path& path, const char* sourceFile = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    return FromXml(XmlFile::Read(path), path.string(), sourceFile, line);
  }

  // Writes the record to `path` (ReplaceFileContents: the file holds the old or the whole new text). Returns
  // 0, or 3 when the document cannot be built ("Error while serializing <path>" is logged, nothing written).
  // Failures to write are thrown.
  int SaveXmlFile(const std::filesystem::path& path, const char* sourceFile = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    std::string text;
    try {
      text = ToXml();
    } catch (const std::exception& e) {
      XmlFile::LogFailure("serializing", path.string(), sourceFile, line, e);
      return 3;
    }
    ReplaceFileContents(path, text);
    return 0;
  }

 private:
  T& Self() { return static_cast<T&>(*this); }
};

}  // namespace Kestrune::Serialization
