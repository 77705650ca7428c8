/*
 * Moves single record fields between memory and XML, with the archive's mode choosing the
 * direction in each function. UInt64 and Double parse into a local first, so a failed conversion
 * leaves the value the caller put there. Map and NumberList add to what their container already
 * holds. No function reports text that fails to convert, so defaults have to be set before
 * reading.
 */
#include "measure/project/xmlfields.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

namespace Kestrune::Project::XmlFields {

using Serialization::Xml::NodeText;

void UInt64(Archive& archive, Node* node, const char* name, uint64_t& value) {
  if (archive.IsWriting()) {
    archive.AppendElement(*node, name, std::to_string(value));
    return;
  }
  Node* child = Child(node, name);
  if (child == nullptr) return;
  std::string text = NodeText(child);
  uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars skips no blanks and stops at the first character that is no digit, so the end check
  // demands digits throughout: "42" is taken, "42 " and "-1" are not, nor is a number above
  // 2^64-1.
  if (error == std::errc() && end == text.data() + text.size() && !text.empty()) value = parsed;
}

std::string DoubleText(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

void Double(Archive& archive, Node* node, const char* name, double& value) {
  if (archive.IsWriting()) {
    archive.AppendElement(*node, name, DoubleText(value));
    return;
  }
  Node* child = Child(node, name);
  if (child == nullptr || child->value_size() == 0) return;
  std::istringstream stream(NodeText(child));
  // A new stream has the global locale; the classic one reads "0.5" as 0.5 even where that locale
  // has a decimal comma.
  stream.imbue(std::locale::classic());
  double parsed = 0.0;
  if (stream >> parsed) value = parsed;
}

bool Channel(Archive& archive, Node* node, const char* name, int32_t& value) {
  if (archive.IsWriting()) {
    archive.AppendElement(*node, name, value == 1 ? "Left" : value == 2 ? "Right" : "None");
    return true;
  }
  Node* child = Child(node, name);
  if (child == nullptr) return false;
  std::string text = NodeText(child);
  // Text other than the two names gives 0 and still returns true.
  value = text == "Left" ? 1 : text == "Right" ? 2 : 0;
  return true;
}

void Map(Archive& archive, Node* node, const char* name, std::map<std::string, std::string>& value) {
  if (archive.IsWriting()) {
    Node* container = archive.AppendElement(*node, name);
    if (container == nullptr) return;
    for (const auto& [key, text] : value) {
      Node* item = archive.AppendElement(*container, "a:KeyValueOfstringstring");
      if (item == nullptr) continue;
      archive.AppendElement(*item, "a:Key", key);
      archive.AppendElement(*item, "a:Value", text);
    }
    return;
  }
  Node* container = Child(node, name);
  if (container == nullptr) return;
  for (Node* item = FirstElement(container); item != nullptr; item = NextElement(item)) {
    Node* key = item->first_node("a:Key");
    Node* text = item->first_node("a:Value");
    // emplace never overwrites, so a key already in the caller's map also wins over the
    // document's.
    if (key != nullptr && text != nullptr) value.emplace(NodeText(key), NodeText(text));
  }
}

void NumberList(Archive& archive, Node* node, const char* name, std::vector<double>& value) {
  if (archive.IsWriting()) {
    Node* container = archive.AppendElement(*node, name);
    if (container == nullptr) return;
    for (double number : value) archive.AppendElement(*container, "Value", DoubleText(number));
    return;
  }
  Node* container = Child(node, name);
  if (container == nullptr) return;
  for (Node* item = container->first_node("Value"); item != nullptr; item = item->next_sibling("Value")) {
    // A "Value" without a number still holds its place in the list, as 0.
    double number = 0.0;
    std::istringstream stream(NodeText(item));
    stream.imbue(std::locale::classic());
    stream >> number;
    // An overflowing "1e999" stores the largest double and sets fail, so it too becomes 0.
    value.push_back(stream.fail() ? 0.0 : number);
  }
}

}  // namespace Kestrune::Project::XmlFields
