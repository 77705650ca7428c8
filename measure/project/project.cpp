/*
 * Maps the project records to XML and back with one Serialize per record for both directions, the
 * archive's mode deciding whether a field is written or read. On writing, the sequence of the
 * calls is the sequence of the elements, so reordering them changes the format. Parent records
 * reach their nested records through RecordList, starting from CProject, which ToXml and FromXml
 * drive. A false result comes from a null record element or a missing required field, and fields
 * read up to then keep their new values.
 */
#include "measure/project/project.h"

#include <ctime>
#include <string>

#include "measure/project/curvetype.h"
#include "measure/project/xmlfields.h"

using namespace Kestrune::Project::XmlFields;

bool SAflPoint::Serialize(Kestrune::Serialization::Xml::CXmlArchive& archive, rapidxml::xml_node<char>* node) {
  node = RecordElement(archive, node, "AflPoint");
  if (node == nullptr) return false;
  Double(archive, node, "Frequency", Frequency);
  Double(archive, node, "Response", Response);
  Double(archive, node, "GroupDelay", GroupDelay);
  return true;
}

namespace Kestrune::Project {

namespace {

// The database id and times that lead every stored record.
template <typename Record>
void DatabaseStamp(Archive& archive, Node* node, Record& record) {
  // Works for records whose ModificationTime is text; CProject keeps a CProjectTime there and
  // handles its fields itself.
  Int32(archive, node, "DbId", record.DbId);
  Text(archive, node, "DbModificationTime", record.DbModificationTime);
  Text(archive, node, "ModificationTime", record.ModificationTime);
}

// A curve's "Points": the points directly inside the container.
void CurvePoints(Archive& archive, Node* node, std::vector<SAflPoint>& points) {
  RecordList(archive, node, "Points", "AflPoint", points);
}

// A measurement's "Points": the points inside the container's one "a:list".
void MeasurementPoints(Archive& archive, Node* node, std::vector<SAflPoint>& points) {
  if (archive.IsWriting()) {
    // Gives Points, then a:list, then the AflPoint elements: one level more than a curve has.
    Node* container = archive.AppendElement(*node, "Points");
    if (container != nullptr) RecordList(archive, container, "a:list", "AflPoint", points);
  } else {
    RecordList(archive, Child(node, "Points"), "a:list", "AflPoint", points);
  }
}

// `found` reports only whether the element is there. Text that does not parse leaves `time`
// unchanged with `found` true, so the caller goes on with the earlier value.
void ProjectTime(Archive& archive, Node* node, const char* name, CProjectTime& time, bool& found) {
  found = true;
  if (archive.IsWriting()) {
    std::tm calendar{};
    // std::tm counts years from 1900 and months from 0: March 2024 is 124 and 2. The reading
    // branch adds the same offsets back.
    calendar.tm_year = time.Year - 1900;
    calendar.tm_mon = time.Month - 1;
    calendar.tm_mday = time.Day;
    calendar.tm_hour = time.Hour;
    calendar.tm_min = time.Minute;
    calendar.tm_sec = time.Second;
    char buffer[64];
    size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000000", &calendar);
    archive.AppendElement(*node, name, std::string(buffer, length));
    return;
  }
  Node* child = Child(node, name);
  if (child == nullptr) {
    found = false;
    return;
  }
  std::string text = Serialization::Xml::NodeText(child);
  std::tm calendar{};
  calendar.tm_year = 70;
  calendar.tm_mday = 1;
  if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &calendar) == nullptr) return;
  time = {calendar.tm_year + 1900, calendar.tm_mon + 1, calendar.tm_mday,
          calendar.tm_hour,        calendar.tm_min,     calendar.tm_sec};
}

// The type is a number in memory and text in the XML. `found` is true whenever the archive is
// writing, so the check in CCurve can only stop a read.
void CurveTypeField(Archive& archive, Node* node, int32_t& value, bool& found) {
  found = true;
  if (archive.IsWriting()) {
    archive.AppendElement(*node, "CurveType", CurveTypeToText(value));
  } else if (Node* child = Child(node, "CurveType")) {
    value = CurveTypeFromText(Serialization::Xml::NodeText(child));
  } else {
    found = false;
  }
}

}  // namespace

bool CCollectionInfo::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "CollectionInfo");
  if (node == nullptr) return false;
  Bool(archive, node, "Custom", Custom);
  Text(archive, node, "Name", Name);
  Text(archive, node, "AssignedName", AssignedName);
  Double(archive, node, "StartFrequency", StartFrequency);
  Double(archive, node, "EndFrequency", EndFrequency);
  UInt64(archive, node, "PointCount", PointCount);
  Bool(archive, node, "Logarithmic", Logarithmic);
  return true;
}

bool CFrequencyCollection::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "FrequencyCollection");
  if (node == nullptr) return false;
  if (archive.IsWriting()) {
    archive.AppendAttribute(*node, "xmlns:a", XmlnsA);
    if (Node* info = archive.AppendElement(*node, "CollectionInfo")) CollectionInfo.Serialize(archive, info);
  } else {
    // rapidxml hands out a value as pointer and length and need not terminate it, so the length is
    // passed along. Without the attribute the present namespace stays.
    if (auto* attribute = node->first_attribute("xmlns:a")) XmlnsA.assign(attribute->value(), attribute->value_size());
    // The result is not looked at: without a CollectionInfo element its fields keep their values
    // and the frequencies are still read.
    if (Node* info = Child(node, "CollectionInfo")) CollectionInfo.Serialize(archive, info);
  }
  NumberList(archive, node, "Frequencies", Frequencies);
  return true;
}

bool CCurve::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "Curve");
  if (node == nullptr) return false;
  DatabaseStamp(archive, node, *this);
  Text(archive, node, "Id", Id);
  Text(archive, node, "Name", Name);
  bool found = false;
  CurveTypeField(archive, node, CurveType, found);
  // A curve without CurveType is given up here, with Id and Name already handled but Points and
  // Parameters not.
  if (!found) return false;
  CurvePoints(archive, node, Points);
  Map(archive, node, "Parameters", Parameters);
  return true;
}

bool CProjectMeasurement::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "Measurement");
  if (node == nullptr) return false;
  // The qualifier is needed because the member Channel hides the function of that name. The
  // channel is required, so a measurement without one ends before its points.
  if (!XmlFields::Channel(archive, node, "Channel", Channel)) return false;
  MeasurementPoints(archive, node, Points);
  Double(archive, node, "Transfer", Transfer);
  Double(archive, node, "Delay", Delay);
  Text(archive, node, "Time", Time);
  // Carried as Base64 text; decoding into samples waits until a measurement state is loaded from
  // the project.
  Text(archive, node, "RawData", RawData);
  Map(archive, node, "Parameters", Parameters);
  return true;
}

bool CProjectRoomPoint::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "RoomPoint");
  if (node == nullptr) return false;
  DatabaseStamp(archive, node, *this);
  if (!XmlFields::Channel(archive, node, "Channel", Channel)) return false;
  Double(archive, node, "Distance", Distance);
  UInt64(archive, node, "DistanceInSamples", DistanceInSamples);
  Double(archive, node, "OutputLevel", OutputLevel);
  // The element name differs from the member name and is the one looked for on reading, so
  // changing it would stop the level from being found in files that have the present name.
  Double(archive, node, "nInputLevel", InputLevel);
  return true;
}

bool CProjectRoomMeasurement::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "RoomMeasurement");
  if (node == nullptr) return false;
  DatabaseStamp(archive, node, *this);
  // Same container name as in a measurement, but with RoomPoint records directly inside it.
  RecordList(archive, node, "Points", "RoomPoint", Points);
  Text(archive, node, "Time", Time);
  RecordList(archive, node, "Measurements", "Measurement", Measurements);
  Map(archive, node, "Parameters", Parameters);
  return true;
}

bool CRoomMeasurementCollection::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "RoomMeasurementCollection");
  if (node == nullptr) return false;
  DatabaseStamp(archive, node, *this);
  Text(archive, node, "Name", Name);
  RecordList(archive, node, "Measurements", "RoomMeasurement", Measurements);
  Map(archive, node, "Parameters", Parameters);
  Text(archive, node, "FrequencyName", FrequencyName);
  return true;
}

bool CCurveCollection::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "CurveCollection");
  if (node == nullptr) return false;
  DatabaseStamp(archive, node, *this);
  Text(archive, node, "Id", Id);
  Text(archive, node, "Name", Name);
  RecordList(archive, node, "Curves", "Curve", Curves);
  Map(archive, node, "Parameters", Parameters);
  Bool(archive, node, "IsLocked", IsLocked);
  Text(archive, node, "FrequencyName", FrequencyName);
  return true;
}

bool CMeasurementCollection::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "MeasurementCollection");
  if (node == nullptr) return false;
  DatabaseStamp(archive, node, *this);
  Text(archive, node, "Id", Id);
  Text(archive, node, "Name", Name);
  // The measurements are listed directly here, without the RoomMeasurement level that
  // CRoomMeasurementCollection puts between.
  RecordList(archive, node, "Measurements", "Measurement", Measurements);
  Map(archive, node, "Parameters", Parameters);
  Text(archive, node, "FrequencyName", FrequencyName);
  return true;
}

bool CProject::Serialize(Archive& archive, Node* node) {
  node = RecordElement(archive, node, "Project");
  if (node == nullptr) return false;
  if (archive.IsWriting()) {
    archive.AppendAttribute(*node, "xmlns", Xmlns);
    archive.AppendAttribute(*node, "xmlns:i", XmlnsI);
  } else {
    if (auto* attribute = node->first_attribute("xmlns")) Xmlns.assign(attribute->value(), attribute->value_size());
    if (auto* attribute = node->first_attribute("xmlns:i")) XmlnsI.assign(attribute->value(), attribute->value_size());
  }
  // Written out instead of calling DatabaseStamp, because ModificationTime is a CProjectTime here
  // and is required.
  Int32(archive, node, "DbId", DbId);
  Text(archive, node, "DbModificationTime", DbModificationTime);
  bool found = false;
  ProjectTime(archive, node, "ModificationTime", ModificationTime, found);
  // Without the time none of the lists below are read, and FromXml returns false.
  if (!found) return false;
  RecordList(archive, node, "FrequencyCollections", "FrequencyCollection", FrequencyCollections);
  RecordList(archive, node, "Curves", "Curve", Curves);
  Map(archive, node, "Values", Values);
  RecordList(archive, node, "Measurements", "Measurement", Measurements);
  Text(archive, node, "FrequencyName", FrequencyName);
  RecordList(archive, node, "CurveCollections", "CurveCollection", CurveCollections);
  RecordList(archive, node, "MeasurementCollections", "MeasurementCollection", MeasurementCollections);
  RecordList(archive, node, "RoomMeasurementCollections", "RoomMeasurementCollection", RoomMeasurementCollections);
  Text(archive, node, "Name", Name);
  Text(archive, node, "Id", Id);
  return true;
}

bool CProject::ToXml(std::ostream& stream) {
  Archive archive(true);
  if (!Serialize(archive, &archive.GetDocument())) return false;
  stream << archive.Print();
  return true;
}

// The object is not reset first: a namespace attribute missing from the text, for example, keeps
// the value it had before. Reading into a new CProject gives the defaults instead.
bool CProject::FromXml(const std::string& text) {
  Archive archive(false);
  archive.Parse(text);
  Node* root = archive.GetFirstElement();
  if (root == nullptr) return false;
  return Serialize(archive, root);
}

}  // namespace Kestrune::Project
