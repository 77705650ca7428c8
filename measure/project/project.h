/*
 * Declares the record tree that holds a project in memory while it is saved or loaded: CProject at
 * the root, collections below it, measurements and points further down. The records are plain
 * values with public fields and defaults, tied together by name or id text and not by pointers, so
 * copying a project copies its data. Serialize moves them to and from XML, and the defaulted
 * comparisons go field by field.
 */
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/dsp/projectheader.h"
#include "core/shared/xml/xmlarchive.h"
#include "measure/engine/aflpoint.h"

namespace Kestrune::Project {

using Archive = Serialization::Xml::CXmlArchive;
using Node = rapidxml::xml_node<char>;
using CParameters = std::map<std::string, std::string>;

// Namespaces written into new documents; readers store what they find and check nothing.
inline constexpr const char* kProjectNamespace = DSP::kProjectNamespace;
inline constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kDataContractNamespace = "http://schemas.datacontract.org/2004/07/Kestrune.Project";

// Channel numbers of measurements and room points.
enum Channel : int32_t { ChannelNone = 0, ChannelLeft = 1, ChannelRight = 2 };

// SaveMeasurementProject initializes this by position, so inserting or moving a member changes
// which value lands where.
struct CCollectionInfo {
  bool Custom = false;
  std::string Name;
  double StartFrequency = 0.0;
  double EndFrequency = 0.0;
  // Stored on its own; reading does not compare it with the length of Frequencies.
  uint64_t PointCount = 0;
  bool Logarithmic = false;
  std::string AssignedName;

  bool Serialize(Archive& archive, Node* node);
  // A NaN in one of the doubles makes a record unequal even to its own copy.
  bool operator==(const CCollectionInfo&) const = default;
};

struct CFrequencyCollection {
  // Its Name is the key by which the project's FrequencyName selects a grid.
  CCollectionInfo CollectionInfo;
  std::string XmlnsA = kDataContractNamespace;
  std::vector<double> Frequencies;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CFrequencyCollection&) const = default;
};

struct CCurve {
  CParameters Parameters;
  int32_t DbId = 0;
  std::string DbModificationTime;
  std::string ModificationTime;
  std::string Id;
  std::string Name;
  int32_t CurveType = 0;
  std::vector<SAflPoint> Points;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CCurve&) const = default;
};

struct CProjectMeasurement {
  // An int32_t and not the enum type, whose name this member hides inside the struct.
  int32_t Channel = ChannelNone;
  std::vector<SAflPoint> Points;
  double Transfer = 0.0;
  double Delay = 0.0;
  std::string Time;
  // Base64 of the bytes of the float samples; empty means that no raw samples were stored.
  std::string RawData;
  CParameters Parameters;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CProjectMeasurement&) const = default;
};

struct CProjectRoomPoint {
  int32_t DbId = 0;
  std::string DbModificationTime;
  std::string ModificationTime;
  int32_t Channel = ChannelNone;
  double Distance = 0.0;
  uint64_t DistanceInSamples = 0;
  double OutputLevel = 0.0;
  double InputLevel = 0.0;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CProjectRoomPoint&) const = default;
};

struct CProjectRoomMeasurement {
  int32_t DbId = 0;
  std::string DbModificationTime;
  std::string ModificationTime;
  std::vector<CProjectRoomPoint> Points;
  // On loading a measurement state, this time is also given to each contained measurement.
  std::string Time;
  std::vector<CProjectMeasurement> Measurements;
  CParameters Parameters;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CProjectRoomMeasurement&) const = default;
};

struct CRoomMeasurementCollection {
  int32_t DbId = 0;
  std::string DbModificationTime;
  std::string ModificationTime;
  std::string Name;
  std::vector<CProjectRoomMeasurement> Measurements;
  // LoadProject picks the grid by the FrequencyName of CProject, not by this one.
  std::string FrequencyName;
  // Carries the session values as text, such as SampleRate and SessionId. The two speaker
  // distances have to be present for a measurement state to load.
  CParameters Parameters;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CRoomMeasurementCollection&) const = default;
};

struct CCurveCollection {
  int32_t DbId = 0;
  std::string DbModificationTime;
  std::string ModificationTime;
  std::string Id;
  std::string Name;
  std::vector<CCurve> Curves;
  CParameters Parameters;
  bool IsLocked = false;
  std::string FrequencyName;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CCurveCollection&) const = default;
};

struct CMeasurementCollection {
  int32_t DbId = 0;
  std::string DbModificationTime;
  std::string ModificationTime;
  std::string Id;
  std::string Name;
  std::vector<CProjectMeasurement> Measurements;
  CParameters Parameters;
  std::string FrequencyName;

  bool Serialize(Archive& archive, Node* node);
  bool operator==(const CMeasurementCollection&) const = default;
};

// Calendar time, broken down, UTC: written and read without any time-zone conversion.
struct CProjectTime {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  bool operator==(const CProjectTime&) const = default;
};

// The project data: the XML document stored inside a calibration project file.
class CProject {
 public:
  std::string Xmlns = kProjectNamespace;
  std::string XmlnsI = kSchemaInstanceNamespace;
  int32_t DbId = 0;
  std::string DbModificationTime;
  // Broken down, whereas the nested records keep theirs as text; the element has to be present on
  // reading.
  CProjectTime ModificationTime;
  std::vector<CFrequencyCollection> FrequencyCollections;
  std::vector<CCurve> Curves;
  CParameters Values;
  std::vector<CProjectMeasurement> Measurements;
  std::string FrequencyName;
  std::vector<CCurveCollection> CurveCollections;
  std::vector<CMeasurementCollection> MeasurementCollections;
  // Loading a measurement state needs at least one entry and uses the first.
  std::vector<CRoomMeasurementCollection> RoomMeasurementCollections;
  std::string Name;
  std::string Id;

  bool Serialize(Archive& archive, Node* node);

  // One line of XML, no declaration. False, printing nothing, when serialization fails.
  bool ToXml(std::ostream& stream);
  // Reads the first element of `text`, whatever its name. Malformed XML throws CException (UnexpectedError)
  // "XML parse error: <reason> at offset <n>".
  bool FromXml(const std::string& text);

  // Covers the namespaces, the database fields and the order of each list, so two projects with
  // the same measurements but different DbId values are unequal.
  bool operator==(const CProject&) const = default;
};

}  // namespace Kestrune::Project
