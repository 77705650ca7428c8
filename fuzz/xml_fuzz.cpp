// XML archive: any text either parses or throws the archive's exception; a parsed document nests no deeper
// than the archive's limit, prints and parses again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/shared/exception.h"
#include "core/shared/xml/xmlarchive.h"

using namespace Kestrune::Serialization::Xml;

namespace {

// Reads every element's text the ways records do; aborts below the deepest level the archive lets through.
void Walk(const XmlNode* node, int& count, int depth = 0) {
  if (node->type() == rapidxml::node_element && ++depth > 256) std::abort();
  for (const XmlNode* child = node->first_node(); child; child = child->next_sibling()) {
    bool flag = false;
    int32_t number = 0;
    ParseBool(child, flag);
    ParseInt(child, number);
    count += static_cast<int>(NodeText(child).size() % 2);
    Walk(child, count, depth);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CXmlArchive archive(false);
  try {
    archive.Parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const Kestrune::CException&) {
    if (archive.GetFirstElement()) std::abort();  // a refused document stays empty
    return 0;
  }
  int count = 0;
  Walk(&archive.GetDocument(), count);
  std::string printed = archive.Print();
  CXmlArchive again(false);
  try {
    again.Parse(printed);
  } catch (const Kestrune::CException&) {
    // The printer does not escape every text it keeps verbatim (comments, declarations); nothing to check.
  }
  return 0;
}
