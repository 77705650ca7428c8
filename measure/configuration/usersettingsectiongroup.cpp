/*
 * One Serialize describes the document for both directions, and the archive decides whether each
 * call reads or writes. Load and Save only hand the path to the inherited XML file functions. The
 * order of the calls in Serialize is the order of elements and attributes in the saved line, so
 * moving one changes the file.
 */
#include "measure/configuration/usersettingsectiongroup.h"

#include "measure/configuration/settingsattributes.h"

namespace Kestrune::Configuration {

using namespace SettingsAttributes;

int CUserSettingSectionGroup::Load(const std::filesystem::path& path) { return LoadXmlFile(path); }

int CUserSettingSectionGroup::Save(const std::filesystem::path& path) { return SaveXmlFile(path); }

void CUserSettingSectionGroup::Serialize(CXmlArchive& archive, XmlNode* node) {
  // Only writing creates the "configuration" element. When reading, node is already the root,
  // whatever its name, and "UserSettings" is looked up directly beneath it.
  if (archive.IsWriting()) node = Element(archive, node, "configuration");
  node = Element(archive, node, "UserSettings");
  // Reached when a file being read has no "UserSettings": every member keeps its value and the
  // load still succeeds.
  if (node == nullptr) return;

  // When reading, a section may be absent. Its fields are still visited, and they leave their
  // members as they were.
  XmlNode* section = Element(archive, node, "AppSetup");
  Field(archive, section, "IsFirstRun", AppSetup.IsFirstRun);
  Field(archive, section, "UseMetricSystem", AppSetup.UseMetricSystem);
  Field(archive, section, "HideTips", AppSetup.HideTips);
  Field(archive, section, "QuickMode", AppSetup.QuickMode);

  section = Element(archive, node, "InputDeviceSetup");
  Field(archive, section, "DeviceName", InputDeviceSetup.DeviceName);
  Field(archive, section, "BufferSize", InputDeviceSetup.BufferSize);
  Field(archive, section, "SampleRate", InputDeviceSetup.SampleRate);
  Field(archive, section, "Bitrate", InputDeviceSetup.Bitrate);
  Field(archive, section, "IsUsingLoopback", InputDeviceSetup.IsUsingLoopback);
  Field(archive, section, "IsUsingSimpleMode", InputDeviceSetup.IsUsingSimpleMode);
  Field(archive, section, "MicChannel", InputDeviceSetup.MicChannel);

  section = Element(archive, node, "OutputDeviceSetup");
  Field(archive, section, "DeviceName", OutputDeviceSetup.DeviceName);
  Field(archive, section, "BufferSize", OutputDeviceSetup.BufferSize);
  Field(archive, section, "SampleRate", OutputDeviceSetup.SampleRate);
  Field(archive, section, "Bitrate", OutputDeviceSetup.Bitrate);
  Field(archive, section, "ChannelPair", OutputDeviceSetup.ChannelPair);

  section = Element(archive, node, "MicProfileSetup");
  Field(archive, section, "SerialNo", MicProfileSetup.SerialNo);
  Field(archive, section, "MicType", MicProfileSetup.MicType);
  Field(archive, section, "CustomMicPath", MicProfileSetup.CustomMicPath);

  section = Element(archive, node, "Overrides");
  Field(archive, section, "AsioInputLatency", Overrides.AsioInputLatency);
  Field(archive, section, "AsioOutputLatency", Overrides.AsioOutputLatency);
}

}  // namespace Kestrune::Configuration
