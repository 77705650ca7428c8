/*
 * Writes projects to XML and reads them back, pinning down the exact element text and order,
 * equality after a round trip, and how missing, repeated, unknown or damaged content is read.
 * Output is checked as the text from ToText; input is either that text again, through RoundTrip,
 * or XML written by hand and mostly wrapped by Document. A missing required element gives false,
 * broken XML throws, and lesser gaps end in defaults or dropped items. The last test checks the
 * curve type texts without XML.
 */
#include "measure/project/project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/shared/exception.h"
#include "measure/project/curvetype.h"

namespace Kestrune::Project {
namespace {

// A failed write is reported but does not end the test, since gtest's ASSERT macros cannot be used
// in a function that returns a value.
std::string ToText(CProject& project) {
  std::ostringstream stream;
  EXPECT_TRUE(project.ToXml(stream));
  return stream.str();
}

CProject RoundTrip(CProject& project) {
  // The target starts empty because FromXml adds to the lists it finds; reading into a filled
  // project would double them.
  CProject read;
  EXPECT_TRUE(read.FromXml(ToText(project)));
  return read;
}

// A document around `body`, with the required "ModificationTime".
std::string Document(const std::string& body) {
  return "<Project><ModificationTime>2024-05-06T07:08:09.000000</ModificationTime>" + body + "</Project>";
}

TEST(ProjectXml, DefaultProjectText) {
  CProject project;
  project.Name = "New Project";
  // Empty lists and strings are still written, as self-closing elements. The default
  // ModificationTime comes out as the start of 1970, while DbModificationTime stays empty.
  EXPECT_EQ(ToText(project),
            "<Project xmlns=\"http://www.kestrune.com/schemas/project\" "
            "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><DbId>0</DbId><DbModificationTime/>"
            "<ModificationTime>1970-01-01T00:00:00.000000</ModificationTime><FrequencyCollections/><Curves/>"
            "<Values/><Measurements/><FrequencyName/><CurveCollections/><MeasurementCollections/>"
            "<RoomMeasurementCollections/><Name>New Project</Name><Id/></Project>");
}

TEST(ProjectXml, RecordTexts) {
  CProject project;
  CCurve curve;
  curve.CurveType = CorrectionLeft;
  curve.Points = {{1000.0, 0.1, -2.5}};
  // Given as b, a but expected as a, b: parameters are written in key order, not insertion order.
  curve.Parameters = {{"b", "2"}, {"a", "1"}};
  project.Curves = {curve};
  CProjectMeasurement measurement;
  measurement.Channel = ChannelRight;
  measurement.Points = {{20.0, 1.0, 0.0}};
  project.Measurements = {measurement};
  const std::string text = ToText(project);
  // 0.1 is expected with 17 significant digits, enough to read back the same double; 1000 and -2.5
  // are exact and stay short.
  EXPECT_NE(text.find("<Curve><DbId>0</DbId><DbModificationTime/><ModificationTime/><Id/><Name/>"
                      "<CurveType>CorrectionLeft</CurveType><Points><AflPoint><Frequency>1000</Frequency>"
                      "<Response>0.10000000000000001</Response><GroupDelay>-2.5</GroupDelay></AflPoint></Points>"
                      "<Parameters><a:KeyValueOfstringstring><a:Key>a</a:Key><a:Value>1</a:Value>"
                      "</a:KeyValueOfstringstring><a:KeyValueOfstringstring><a:Key>b</a:Key><a:Value>2</a:Value>"
                      "</a:KeyValueOfstringstring></Parameters></Curve>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<Measurement><Channel>Right</Channel><Points><a:list><AflPoint><Frequency>20</Frequency>"),
            std::string::npos)
      << text;
}

TEST(ProjectXml, CollectionInfoWritesAssignedNameThird) {
  CProject project;
  CFrequencyCollection collection;
  // AssignedName is the last member in this initialiser, but its element is expected right after
  // Name, so writing the fields in member order would break the text. The xmlns:a value is not set
  // here and comes from the record's default.
  collection.CollectionInfo = {false, "LOG", 20.0, 22000.0, 355, true, "Default 355"};
  collection.Frequencies = {20.0};
  project.FrequencyCollections = {collection};
  EXPECT_NE(ToText(project).find("<FrequencyCollection xmlns:a=\"http://schemas.datacontract.org/2004/07/"
                                 "Kestrune.Project\"><CollectionInfo><Custom>false</Custom><Name>LOG</Name>"
                                 "<AssignedName>Default 355</AssignedName><StartFrequency>20</StartFrequency>"
                                 "<EndFrequency>22000</EndFrequency><PointCount>355</PointCount>"
                                 "<Logarithmic>true</Logarithmic></CollectionInfo><Frequencies><Value>20</Value>"
                                 "</Frequencies></FrequencyCollection>"),
            std::string::npos);
}

// Every record kind, with values that differ from the defaults, reads back equal.
TEST(ProjectXml, EveryRecordRoundTrips) {
  CProject project;
  project.Xmlns = "urn:a";
  project.XmlnsI = "urn:b";
  project.DbId = -7;
  project.DbModificationTime = "db time";
  project.ModificationTime = {2031, 12, 24, 23, 59, 58};
  project.FrequencyCollections = {{{true, "grid", 20.0, 20000.0, 3, true, "assigned"}, "urn:c", {20.0, 0.1, 1e300}}};
  const std::vector<SAflPoint> points = {{20.0, -3.25, 0.001}, {1000.0, 0.1, std::numeric_limits<double>::min()}};
  project.Curves = {{{{"Transfer", "1.5"}}, 3, "d", "m", "id", "left", CorrectionLeft, points},
                    {{}, 0, "", "", "", "thd", ThdP, {}}};
  // k2 has an empty value: the key has to survive, unlike an item that lacks its Value element
  // altogether.
  project.Values = {{"k1", "v1"}, {"k2", ""}};
  const CProjectMeasurement measurement{ChannelLeft, points, 0.5, -0.25, "t", "AAAA", {{"p", "q"}}};
  project.Measurements = {measurement, {ChannelNone, {}, 0, 0, "", "", {}}};
  project.FrequencyName = "grid";
  project.CurveCollections = {{1, "a", "b", "cid", "cname", project.Curves, {{"x", "y"}}, true, "grid"}};
  project.MeasurementCollections = {{2, "a", "b", "mid", "mname", {measurement}, {{"x", "y"}}, "grid"}};
  // The largest uint64_t does not fit int64_t and has no exact double, so reading the distance
  // through either type would change it.
  const CProjectRoomPoint point{4, "a", "b", ChannelRight, 2.5, std::numeric_limits<uint64_t>::max(), -6.0, -30.5};
  const CProjectRoomMeasurement room{5, "a", "b", {point, point}, "time", {measurement}, {{"r", "s"}}};
  project.RoomMeasurementCollections = {{6, "a", "b", "rname", {room}, "grid", {{"u", "v"}}}};
  project.Name = "Name <with> \"markup\" & 'quotes'";
  project.Id = "project id";

  EXPECT_EQ(RoundTrip(project), project);
}

TEST(ProjectXml, MissingModificationTimeStopsReading) {
  CProject project;
  EXPECT_FALSE(project.FromXml("<Project xmlns=\"urn:x\"><DbId>4</DbId><Name>n</Name></Project>"));
  // What was read before the missing time is kept: the namespace and DbId are set, Name, which
  // comes after it, is not. A false result can thus leave the project partly filled.
  EXPECT_EQ(project.Xmlns, "urn:x");
  EXPECT_EQ(project.DbId, 4);
  EXPECT_EQ(project.Name, "");
}

TEST(ProjectXml, ModificationTimeSuffixIgnored) {
  CProject project;
  ASSERT_TRUE(project.FromXml(Document("")));
  EXPECT_EQ(project.ModificationTime, (CProjectTime{2024, 5, 6, 7, 8, 9}));
}

TEST(ProjectXml, AnyRootNameIsTheProject) {
  CProject project;
  ASSERT_TRUE(project.FromXml("<Other><ModificationTime>2000-01-01T00:00:00</ModificationTime><Name>x</Name></Other>"));
  EXPECT_EQ(project.Name, "x");
}

TEST(ProjectXml, DocumentWithoutElementsAndDamagedText) {
  CProject project;
  // Empty text gives false while an unclosed element throws, so a caller has to handle both.
  // Neither call changes the project.
  EXPECT_FALSE(project.FromXml(""));
  EXPECT_THROW(project.FromXml("<Project><Name>"), CException);
  EXPECT_EQ(project, CProject());
}

TEST(ProjectXml, CurveListStopsAtCurveWithoutType) {
  CProject project;
  // Four curves go in and two come out. "Target" is known; "target" differs in case and gives type
  // 0, but the curve is kept. The third has no CurveType and ends the list, so the Frame curve
  // behind it is lost. Values, after the list, is still read.
  ASSERT_TRUE(project.FromXml(Document(
      "<Curves><Curve><CurveType>Target</CurveType></Curve><Curve><CurveType>target</CurveType></Curve>"
      "<Curve><Name>no type</Name></Curve><Curve><CurveType>Frame</CurveType></Curve></Curves>"
      "<Values><a:KeyValueOfstringstring><a:Key>k</a:Key><a:Value>v</a:Value></a:KeyValueOfstringstring></Values>")));
  ASSERT_EQ(project.Curves.size(), 2u);
  EXPECT_EQ(project.Curves[0].CurveType, Target);
  EXPECT_EQ(project.Curves[1].CurveType, 0);
  EXPECT_EQ(project.Values.at("k"), "v");
}

TEST(ProjectXml, MapKeepsFirstValueAndSkipsIncompleteItems) {
  CProject project;
  ASSERT_TRUE(project.FromXml(Document(
      "<Values><a:KeyValueOfstringstring><a:Key>k</a:Key><a:Value>first</a:Value></a:KeyValueOfstringstring>"
      "<a:KeyValueOfstringstring><a:Key>k</a:Key><a:Value>second</a:Value></a:KeyValueOfstringstring>"
      "<a:KeyValueOfstringstring><a:Key>lonely</a:Key></a:KeyValueOfstringstring>"
      "<item><a:Key>z</a:Key><a:Value>last</a:Value></item></Values>")));
  // The second k does not overwrite the first. The item without a value is skipped and reading
  // goes on, unlike in the curve list. The item's element name is not checked, so z is taken too.
  EXPECT_EQ(project.Values, (CParameters{{"k", "first"}, {"z", "last"}}));
}

TEST(ProjectXml, FieldTexts) {
  // Texts that do not convert leave the field at its default.
  struct Case {
    const char* measurement;  // inside <Measurement>
    int32_t channel;
    double transfer;
  };
  // Numbers may have an exponent or leading blanks: 1e3 gives 1000. Channel texts must match in
  // case, so "right" gives ChannelNone, as does the unknown "Middle".
  const Case cases[] = {
      {"<Channel>Right</Channel><Transfer>1e3</Transfer>", ChannelRight, 1000.0},
      {"<Channel>right</Channel><Transfer>abc</Transfer>", ChannelNone, 0.0},
      {"<Channel>Left</Channel><Transfer/>", ChannelLeft, 0.0},
      {"<Channel>Middle</Channel><Transfer> -0.5</Transfer>", ChannelNone, -0.5},
  };
  for (const Case& c : cases) {
    CProject project;
    ASSERT_TRUE(project.FromXml(
        Document(std::string("<Measurements><Measurement>") + c.measurement + "</Measurement></Measurements>")));
    ASSERT_EQ(project.Measurements.size(), 1u) << c.measurement;
    EXPECT_EQ(project.Measurements[0].Channel, c.channel) << c.measurement;
    EXPECT_EQ(project.Measurements[0].Transfer, c.transfer) << c.measurement;
  }
}

TEST(ProjectXml, RoomPointsNeedChannelAndUseNInputLevel) {
  CProject project;
  // The first level sits in InputLevel, which is not read, so it stays 0; nInputLevel gives -4. A
  // distance of -1 becomes 0 instead of wrapping to 18446744073709551615. The third point has no
  // channel, and the fourth, behind it, is not kept although it has one.
  ASSERT_TRUE(project.FromXml(Document(
      "<RoomMeasurementCollections><RoomMeasurementCollection><Measurements><RoomMeasurement><Points>"
      "<RoomPoint><Channel>Left</Channel><InputLevel>-3</InputLevel><DistanceInSamples>18446744073709551615"
      "</DistanceInSamples></RoomPoint>"
      "<RoomPoint><Channel>Right</Channel><nInputLevel>-4</nInputLevel><DistanceInSamples>-1</DistanceInSamples>"
      "</RoomPoint><RoomPoint/><RoomPoint><Channel>Left</Channel></RoomPoint></Points><Time>t</Time>"
      "</RoomMeasurement></Measurements></RoomMeasurementCollection></RoomMeasurementCollections>")));
  const auto& room = project.RoomMeasurementCollections.at(0).Measurements.at(0);
  ASSERT_EQ(room.Points.size(), 2u);
  EXPECT_EQ(room.Points[0].InputLevel, 0.0);
  EXPECT_EQ(room.Points[0].DistanceInSamples, 18446744073709551615u);
  EXPECT_EQ(room.Points[1].InputLevel, -4.0);
  EXPECT_EQ(room.Points[1].DistanceInSamples, 0u);
  EXPECT_EQ(room.Time, "t");
}

TEST(ProjectXml, ReadingTwiceAppends) {
  CProject written;
  written.Curves = {{{}, 0, "", "", "", "c", Target, {}}};
  const std::string text = ToText(written);
  CProject project;
  ASSERT_TRUE(project.FromXml(text));
  // FromXml does not clear the lists first, so one curve read twice makes two. A new document
  // needs a fresh project.
  ASSERT_TRUE(project.FromXml(text));
  EXPECT_EQ(project.Curves.size(), 2u);
}

TEST(ProjectXml, DoublesKeepEveryBit) {
  CProject project;
  // Includes negative zero, the smallest subnormal (5e-324) and the largest finite double, where
  // too few digits or a flush to zero would show.
  const std::vector<double> values = {0.1, 1000.0, -0.0, 1e-310, 123456789.123456789, 5e-324, 1.7976931348623157e308};
  project.FrequencyCollections = {{{}, kDataContractNamespace, values}};
  const CProject read = RoundTrip(project);
  ASSERT_EQ(read.FrequencyCollections.at(0).Frequencies.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // -0.0 == 0.0 holds, so the sign needs its own check.
    EXPECT_EQ(std::signbit(read.FrequencyCollections[0].Frequencies[i]), std::signbit(values[i]));
    EXPECT_EQ(read.FrequencyCollections[0].Frequencies[i], values[i]);
  }
}

TEST(CurveType, TextsBothWays) {
  // The loop also proves that the 18 texts differ from one another. The values just outside, 0 and
  // 19, both become "None", which reads back as 0.
  for (int32_t value = 1; value <= 18; ++value) EXPECT_EQ(CurveTypeFromText(CurveTypeToText(value)), value);
  EXPECT_STREQ(CurveTypeToText(6), "ProcentualFrame");
  EXPECT_STREQ(CurveTypeToText(0), "None");
  EXPECT_STREQ(CurveTypeToText(19), "None");
  EXPECT_EQ(CurveTypeFromText("None"), 0);
  EXPECT_EQ(CurveTypeFromText("correction"), 0);
  EXPECT_EQ(CurveTypeFromText(""), 0);
}

}  // namespace
}  // namespace Kestrune::Project
