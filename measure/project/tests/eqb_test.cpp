/*
 * Checks how a project's curves become the binary correction blob. One test compares the blob with
 * bytes put together by hand, which pins the layout without relying on the reader; the next two
 * send blobs through EqbReader to check which curves are chosen and how the meta pairs come back.
 * The last two cover curves that are refused and the conversion of parameter texts to numbers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/dsp/eqbreader.h"
#include "core/shared/exception.h"
#include "measure/project/curvetype.h"
#include "measure/project/measurementproject.h"

namespace Kestrune::Project {
namespace {

CCurve MakeCurve(int32_t type, CParameters parameters, std::vector<SAflPoint> points = {}) {
  CCurve curve;
  curve.CurveType = type;
  curve.Parameters = std::move(parameters);
  curve.Points = std::move(points);
  return curve;
}

const std::vector<SAflPoint> kThreePoints = {{20.0, 1.0, 0.5}, {1000.0, -2.0, 0.0}, {20000.0, 3.0, -0.5}};

// Little-endian bytes, written independently of the writer under test.
struct Bytes {
  std::vector<uint8_t> data;
  Bytes& Raw(std::initializer_list<uint8_t> bytes) {
    data.insert(data.end(), bytes);
    return *this;
  }
  Bytes& Int32(int32_t value) {
    // Shifting the unsigned value gives the same byte order on any host: 2 becomes 2, 0, 0, 0.
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return *this;
  }
  Bytes& Double(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
};

TEST(Eqb, BytesOfTwoCorrections) {
  CMeasurementProject project;
  project.Project.Curves = {MakeCurve(CorrectionLeft, {{"Transfer", "2.5"}, {"Delay", "0.002"}}, kThreePoints),
                            MakeCurve(CorrectionRight, {{"Transfer", "1.0"}, {"Delay", "0.002"}}, kThreePoints)};
  Bytes expected;
  expected.Raw({'P', 'E', 'Q', 'b', 3, 0, 0, 0}).Int32(2);
  // Levels are relative to the louder correction: transfers of 2.5 and 1.0 give 0.0 and -1.5. The
  // delay of 0.002 is written times 1000, as 2.0.
  for (double level : {0.0, -1.5}) {
    expected.Int32(level == 0.0 ? 1 : 2).Double(level).Double(2.0).Int32(3);
    for (const SAflPoint& point : kThreePoints) expected.Double(point.Frequency).Double(point.Response).Double(point.GroupDelay);
  }
  expected.Int32(0);
  const std::vector<uint8_t> blob = project.BuildEqb("password", "3.0.0.0", {});
  // 12 bytes of magic, version and record count, two records of 24 + 3 * 24 = 96 bytes, and 4
  // bytes for the count of meta pairs: 12 + 192 + 4 = 208.
  ASSERT_EQ(blob.size(), 208u);
  EXPECT_EQ(blob, expected.data);
}

TEST(Eqb, RecordsChosenFromCurves) {
  struct Record {
    int32_t type;
    double level;
    double delay;
    size_t points;
  };
  struct Case {
    const char* name;
    std::vector<CCurve> curves;
    std::vector<Record> records;
  };
  const CParameters loud = {{"Transfer", "3"}, {"Delay", "0.001"}};
  const CParameters quiet = {{"Transfer", "-1"}, {"Delay", "0.002"}};
  // In the first case the left record comes first although its curve doesn't, and the right one
  // gets -1 - 3 = -4. In the last, the measured records (types 3 and 4) keep their own transfers
  // of 3 and -1, and the frame (type 5) keeps its delay of 0.002 unscaled where the others are
  // multiplied by 1000.
  const Case cases[] = {
      {"first of a type wins",
       {MakeCurve(CorrectionRight, quiet), MakeCurve(CorrectionLeft, loud, kThreePoints), MakeCurve(CorrectionLeft, quiet),
        MakeCurve(Target, loud)},
       {{1, 0.0, 1.0, 3}, {2, -4.0, 2.0, 0}}},
      {"one measured curve is not written",
       {MakeCurve(CorrectionLeft, {}), MakeCurve(CorrectionRight, {}), MakeCurve(MeasurementLeft, loud)},
       {{1, 0.0, 0.0, 0}, {2, 0.0, 0.0, 0}}},
      {"measured pair and frame",
       {MakeCurve(Frame, {{"Delay", "0.002"}, {"Transfer", "0.5"}}), MakeCurve(MeasurementRight, quiet),
        MakeCurve(CorrectionLeft, quiet), MakeCurve(MeasurementLeft, loud, kThreePoints), MakeCurve(CorrectionRight, loud)},
       {{1, -4.0, 2.0, 0}, {2, 0.0, 1.0, 0}, {3, 3.0, 1.0, 3}, {4, -1.0, 2.0, 0}, {5, 0.5, 0.002, 0}}},
  };
  for (const Case& c : cases) {
    CMeasurementProject project;
    project.Project.Curves = c.curves;
    const std::vector<uint8_t> blob = project.BuildEqb("", "3.0.0.0", {});
    const DSP::EqbBlob read = DSP::EqbReader::Read(blob, "");
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(read.records.size(), c.records.size()) << c.name;
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(read.records[i].type, c.records[i].type) << c.name;
      EXPECT_DOUBLE_EQ(read.records[i].level, c.records[i].level) << c.name;
      EXPECT_DOUBLE_EQ(read.records[i].delay, c.records[i].delay) << c.name;
      EXPECT_EQ(read.records[i].points.size(), c.records[i].points) << c.name;
    }
  }
}

TEST(Eqb, MetaPairsReadBackInOrder) {
  CMeasurementProject project;
  project.Project.Curves = {MakeCurve(CorrectionLeft, {}), MakeCurve(CorrectionRight, {})};
  // The pairs go in as b, a and come back sorted by key, and a pair with an empty value is kept.
  // The version "x" shows that a version need not look like a number.
  const DSP::EqbBlob read = DSP::EqbReader::Read(project.BuildEqb("", "x", {{"b", "2"}, {"a", ""}}), "");
  EXPECT_EQ(read.meta, (std::vector<std::pair<std::string, std::string>>{{"a", ""}, {"b", "2"}}));
}

TEST(Eqb, Refusals) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<CCurve> curves;
    std::string version;
    const char* message;
  };
  // The left curve is looked for first, so an empty project reports that one. A plain Correction
  // curve doesn't stand in for the missing right one. The text "nan" parses as a number and is
  // caught only by the check for finite values.
  const Case cases[] = {
      {"no curves", {}, "3.0.0.0", "missing left correction curve for EQB"},
      {"right only", {MakeCurve(CorrectionRight, {})}, "3.0.0.0", "missing left correction curve for EQB"},
      {"left only", {MakeCurve(CorrectionLeft, {}), MakeCurve(Correction, {})}, "3.0.0.0",
       "missing right correction curve for EQB"},
      {"empty version", {MakeCurve(CorrectionLeft, {}), MakeCurve(CorrectionRight, {})}, "", "empty EQB version"},
      {"NaN point", {MakeCurve(CorrectionLeft, {}), MakeCurve(CorrectionRight, {}, {{nan, 0, 0}})}, "3.0.0.0",
       "non-finite value in CorrectionRight curve for EQB"},
      {"NaN level", {MakeCurve(CorrectionLeft, {{"Transfer", "nan"}}), MakeCurve(CorrectionRight, {})}, "3.0.0.0",
       "non-finite value in CorrectionLeft curve for EQB"},
  };
  for (const Case& c : cases) {
    CMeasurementProject project;
    project.Project.Curves = c.curves;
    try {
      project.BuildEqb("", c.version, {});
      ADD_FAILURE() << c.name;
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
      EXPECT_EQ(e.GetErrorKind(), UnexpectedError) << c.name;
    }
  }
}

TEST(Eqb, CurveParameterConversion) {
  // A number at the start of the text is enough and leading blanks are skipped. The default stands
  // in for an absent key only: a text without a number throws, and so does 1e999, which no double
  // can hold.
  const CParameters parameters = {{"lead", "2.5abc"}, {"blank", "  1e-3"}, {"text", "abc"}, {"huge", "1e999"}};
  EXPECT_EQ(GetCurveParameter(parameters, "lead", 0.0), 2.5);
  EXPECT_EQ(GetCurveParameter(parameters, "blank", 0.0), 0.001);
  EXPECT_EQ(GetCurveParameter(parameters, "absent", 7.0), 7.0);
  EXPECT_THROW(GetCurveParameter(parameters, "text", 0.0), std::invalid_argument);
  EXPECT_THROW(GetCurveParameter(parameters, "huge", 0.0), std::out_of_range);

  CMeasurementProject project;
  project.Project.Curves = {MakeCurve(CorrectionLeft, {{"Delay", "soon"}}), MakeCurve(CorrectionRight, {})};
  // A parameter that is no number leaves BuildEqb as the conversion's own exception, not as the
  // CException of the refusals above.
  EXPECT_THROW(project.BuildEqb("", "3.0.0.0", {}), std::invalid_argument);
}

}  // namespace
}  // namespace Kestrune::Project
