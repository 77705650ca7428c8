#include "core/shared/xml/xmlarchive.h"

#include <rapidxml/rapidxml_print.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <new>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Serialization::Xml {

namespace {

// The parser recurses once per element level: deeper documents are refused before parsing.
constexpr size_t MaxDepth = 256;

// Walks the zero-terminated `text` the way the parser does, without recursion, and returns how deep the
// elements nest, stopping once that passes `limit` or where the parser would stop with an error. Markup
// inside attribute values, texts, comments, CDATA sections, processing instructions and the document type
// is skipped as the parser skips it.
size_t ElementDepth(const char* p, size_t limit) {
  using Tables = rapidxml::internal::lookup_tables<0>;
  const auto in = [](const unsigned char (&table)[256], char c) { return table[static_cast<unsigned char>(c)] != 0; };
  const auto skipWhitespace = [&] {
    while (in(Tables::lookup_whitespace, *p)) ++p;
  };
  const auto startsWith = [&](std::string_view prefix) { return std::strncmp(p, prefix.data(), prefix.size()) == 0; };
  // Moves past the next `end`; false when the text ends first.
  const auto skipPast = [&](std::string_view end) {
    for (; *p; ++p) {
      if (startsWith(end)) {
        p += end.size();
        return true;
      }
    }
    return false;
  };

  if (startsWith("\xEF\xBB\xBF")) p += 3;
  size_t depth = 0;
  size_t deepest = 0;
  for (;;) {
    skipWhitespace();
    if (*p == '\0') return deepest;
    if (*p != '<') {
      if (depth == 0) return deepest;      // the parser wants '<' here
      while (*p && *p != '<') ++p;         // text
      continue;
    }
    if (depth > 0 && p[1] == '/') {        // closing tag
      p += 2;
      while (in(Tables::lookup_node_name, *p)) ++p;
      skipWhitespace();
      if (*p != '>') return deepest;
      ++p;
      --depth;
      continue;
    }
    ++p;
    if (*p == '?') {                       // declaration or processing instruction
      ++p;
      if (!skipPast("?>")) return deepest;
      continue;
    }
    if (*p == '!') {
      if (startsWith("!--")) {
        p += 3;
        if (!skipPast("-->")) return deepest;
      } else if (startsWith("![CDATA[")) {
        p += 8;
        if (!skipPast("]]>")) return deepest;
      } else if (startsWith("!DOCTYPE") && in(Tables::lookup_whitespace, p[8])) {
        p += 9;
        for (; *p != '>'; ++p) {
          if (*p == '\0') return deepest;
          if (*p != '[') continue;
          ++p;
          for (int brackets = 1; brackets > 0; ++p) {
            if (*p == '\0') return deepest;
            if (*p == '[') ++brackets;
            if (*p == ']') --brackets;
          }
          --p;
        }
        ++p;
      } else {
        if (!skipPast(">")) return deepest;
      }
      continue;
    }
    const char* name = p;                  // element
    while (in(Tables::lookup_node_name, *p)) ++p;
    if (p == name) return deepest;
    skipWhitespace();
    while (in(Tables::lookup_attribute_name, *p)) {
      while (in(Tables::lookup_attribute_name, *p)) ++p;
      skipWhitespace();
      if (*p != '=') return deepest;
      ++p;
      skipWhitespace();
      const char quote = *p;
      if (quote != '"' && quote != '\'') return deepest;
      ++p;
      while (*p && *p != quote) ++p;
      if (*p != quote) return deepest;
      ++p;
      skipWhitespace();
    }
    if (*p == '/' && p[1] == '>') {
      p += 2;
    } else if (*p == '>') {
      ++p;
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else {
      return deepest;
    }
  }
}

}  // namespace

CXmlArchive::CXmlArchive(bool writing) : writing_(writing) {}

const char* CXmlArchive::AllocateString(std::string_view text) {
  try {
    char* copy = document_.allocate_string(nullptr, text.size() + 1);
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = '\0';
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const char* CXmlArchive::AllocateNumber(int32_t value) {
  char digits[16];
  auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
  return AllocateString(std::string_view(digits, end - digits));
}

XmlNode* CXmlArchive::AppendElement(XmlNode& parent, std::string_view name, std::string_view value) {
  const char* nameText = AllocateString(name);
  const char* valueText = AllocateString(value);
  if (!nameText || !valueText) return nullptr;
  try {
    XmlNode* node = document_.allocate_node(rapidxml::node_element, nameText, valueText, name.size(), value.size());
    parent.append_node(node);
    return node;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

XmlNode* CXmlArchive::AppendElement(XmlNode& parent, std::string_view name) {
  const char* nameText = AllocateString(name);
  if (!nameText) return nullptr;
  try {
    XmlNode* node = document_.allocate_node(rapidxml::node_element, nameText, nullptr, name.size());
    parent.append_node(node);
    return node;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CXmlArchive::AppendAttribute(XmlNode& node, std::string_view name, std::string_view value) {
  const char* nameText = AllocateString(name);
  const char* valueText = AllocateString(value);
  if (!nameText || !valueText) return false;
  try {
    node.append_attribute(document_.allocate_attribute(nameText, valueText, name.size(), value.size()));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CXmlArchive::Parse(std::string_view text) {
  document_.clear();
  text_.assign(text.begin(), text.end());
  text_.push_back('\0');
  if (ElementDepth(text_.data(), MaxDepth) > MaxDepth)
    throw CException(FormatString("XML parse error: nesting deeper than %zu at offset 0", MaxDepth), UnexpectedError);
  try {
    document_.parse<rapidxml::parse_default>(text_.data());
  } catch (const rapidxml::parse_error& e) {
    document_.clear();
    size_t offset = e.where<char>() ? static_cast<size_t>(e.where<char>() - text_.data()) : 0;
    throw CException(FormatString("XML parse error: %s at offset %zu", e.what(), offset), UnexpectedError);
  }
}

std::string CXmlArchive::Print() const {
  std::string text;
  rapidxml::print(std::back_inserter(text), document_, rapidxml::print_no_indenting);
  return text;
}

const char* BoolToString(bool value) { return value ? "true" : "false"; }

std::string NodeText(const XmlNode* node) {
  return node ? std::string(node->value(), node->value_size()) : std::string();
}

void ParseBool(const XmlNode* node, bool& target) {
  if (!node) return;
  std::string text = NodeText(node);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  target = text == "true" || text == "1";
}

void ParseInt(const XmlNode* node, int32_t& target) {
  if (!node) return;
  const char* begin = node->value();
  const char* end = begin + node->value_size();
  if (begin != end && *begin == '+') ++begin;
  int32_t value = 0;
  auto [stop, error] = std::from_chars(begin, end, value);
  if (error == std::errc() && stop == end && begin != end) target = value;
}

}  // namespace Kestrune::Serialization::Xml
