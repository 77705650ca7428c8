/*
 * Loads lists of unwanted audio devices from an XML file and turns them into predicates for the
 * device enumerator. The constructor reads the file and passes its text to Read, which parses it
 * and fills the three lists through ReadList and FieldText. GetPredicates then copies the lists
 * into closures, so rules added to a list must be in place before that call.
 */
#include "core/audio/audiodeviceblacklist.h"

#include "core/audio/audiodevice.h"
#include "core/shared/files.h"
#include "core/shared/logger.h"
#include "core/shared/xml/xmlarchive.h"

namespace Kestrune::Audio {

namespace {

using Serialization::Xml::XmlNode;

// The element's whole text: its character data and CDATA sections in order, around any comment.
std::string FieldText(const XmlNode& entry, const char* name) {
  // A missing field gives empty text. The characters are copied, so entries outlive the archive
  // that owns the nodes. For example, `ab<!--x-->cd` gives "abcd".
  std::string text;
  const XmlNode* field = entry.first_node(name);
  if (!field) return text;
  for (const XmlNode* part = field->first_node(); part; part = part->next_sibling())
    if (part->type() == rapidxml::node_data || part->type() == rapidxml::node_cdata)
      text.append(part->value(), part->value_size());
  return text;
}

void ReadList(const XmlNode& root, const char* name, CAudioDeviceBlacklist::List& list) {
  // Only the first element of this name is read. Entries are appended, so a second Read adds to
  // the lists instead of replacing them.
  const XmlNode* element = root.first_node(name);
  if (!element) return;
  for (const XmlNode* entry = element->first_node(); entry; entry = entry->next_sibling()) {
    if (entry->type() != rapidxml::node_element) continue;
    list.entries.push_back({FieldText(*entry, "Id"), FieldText(*entry, "Title"), FieldText(*entry, "Note")});
  }
}

AudioDevicePredicate MakePredicate(CAudioDeviceBlacklist::List list) {
  return [list = std::move(list)](const std::string& first, const std::string& second) {
    // Just the second argument is compared with the entries; for ASIO that is the CLSID text, not
    // the driver description. The extra predicates get the arguments swapped.
    for (const auto& entry : list.entries)
      if (entry.Id == second) return true;
    for (const auto& predicate : list.predicates)
      if (predicate(second, first)) return true;
    return false;
  };
}

}  // namespace

CAudioDeviceBlacklist::CAudioDeviceBlacklist(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload reports a failed lookup without throwing, and such a failure is
  // treated like a missing file.
  if (!std::filesystem::exists(path, error) || error) return;
  try {
    const std::vector<char> contents = ReadFileContents(path);
    Read(std::string_view(contents.data(), contents.size()));
  } catch (const std::exception& e) {
    if (g_Logger.level >= LogLevel::Error)
      g_Logger.Print("Error while deserializing audio device blacklist from %s",
                     reinterpret_cast<const char*>(path.u8string().c_str()));
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void CAudioDeviceBlacklist::Read(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Serialization::Xml::CXmlArchive archive(false);
  // Parsing comes before the first change to a list, so a parse exception leaves them untouched.
  archive.Parse(text);
  const XmlNode* root = archive.GetFirstElement();
  if (!root) return;
  ReadList(*root, "ASIO", asio);
  ReadList(*root, "WASAPI", wasapi);
  ReadList(*root, "CoreAudio", coreAudio);
}

AudioDevicePredicates CAudioDeviceBlacklist::GetPredicates() const {
  // All three keys are present even when a list is empty; a predicate without entries or extra
  // rules answers false.
  return {{kAudioDeviceKindAsio, MakePredicate(asio)},
          {kAudioDeviceKindWasapi, MakePredicate(wasapi)},
          {kAudioDeviceKindCoreAudio, MakePredicate(coreAudio)}};
}

}  // namespace Kestrune::Audio
