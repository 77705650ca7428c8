#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/shared/xml/xmlserializable.h"

namespace Kestrune::Configuration {

// The sections of usersettings.config, each attribute a member of the same name, in the order they are
// written. Members the application does not set start zero, false or empty.

struct SAppSetup {
  bool IsFirstRun = false;
  bool UseMetricSystem = false;
  bool HideTips = false;
  bool QuickMode = false;
  bool operator==(const SAppSetup&) const = default;
};

struct SInputDeviceSetup {
  std::string DeviceName;
  uint32_t BufferSize = 0;
  uint32_t SampleRate = 0;
  uint32_t Bitrate = 0;
  bool IsUsingLoopback = false;
  bool IsUsingSimpleMode = false;
  uint32_t MicChannel = 0;
  bool operator==(const SInputDeviceSetup&) const = default;
};

struct SOutputDeviceSetup {
  std::string DeviceName;
  uint32_t BufferSize = 0;
  uint32_t SampleRate = 0;
  uint32_t Bitrate = 0;
  uint32_t ChannelPair = 0;
  bool operator==(const SOutputDeviceSetup&) const = default;
};

struct SMicProfileSetup {
  std::string SerialNo;       // serial number of the measurement microphone
  int32_t MicType = 0;
  std::string CustomMicPath;  // a microphone calibration file the user chose
  bool operator==(const SMicProfileSetup&) const = default;
};

struct SOverrides {
  uint32_t AsioInputLatency = 0;
  uint32_t AsioOutputLatency = 0;
  bool operator==(const SOverrides&) const = default;
};

// usersettings.config: what the user of the measurement application chose and what it learned about the
// machine. Written as one line: <configuration><UserSettings> and the five sections with every attribute.
// Read under any root element: the sections are the children of its first "UserSettings".
class CUserSettingSectionGroup : public Serialization::CXmlSerializable<CUserSettingSectionGroup> {
 public:
  // Reads the file: 0, or 3 when it does not parse (logged; nothing changes). A missing or unreadable file
  // throws OpenInputFile's CException.
  int Load(const std::filesystem::path& path);
  // Writes the file: 0, or 3 when the document cannot be built (logged; the file is left as it was). The
  // file holds either its old text or the whole new one: a failure to write throws CException ("Could not
  // open file %s for writing - %s", "Could not write file %s - %s").
  int Save(const std::filesystem::path& path);

  void Serialize(Serialization::Xml::CXmlArchive& archive, Serialization::Xml::XmlNode* node);

  SAppSetup AppSetup;
  SInputDeviceSetup InputDeviceSetup;
  SOutputDeviceSetup OutputDeviceSetup;
  SMicProfileSetup MicProfileSetup;
  SOverrides Overrides;
};

}  // namespace Kestrune::Configuration
