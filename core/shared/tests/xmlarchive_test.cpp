/*
 * Checks CXmlArchive in both directions, building and printing a document or parsing one, together
 * with the helpers that convert element text. Rejected documents must raise a CException and leave
 * the archive without a first element. The depth tests separate real element nesting from text
 * that merely looks like tags. The value tests preset their targets so that an untouched target
 * can be told from a written one.
 */
#include "core/shared/xml/xmlarchive.h"

#include <gtest/gtest.h>

#include "core/shared/exception.h"

using namespace Kestrune::Serialization::Xml;

namespace {

// A document with one element <Value> holding `text`, parsed through the archive.
struct OneValue {
  // The text goes in without escaping, so it must not contain markup characters.
  explicit OneValue(const std::string& text) : archive(false) {
    archive.Parse("<Value>" + text + "</Value>");
  }
  const XmlNode* node() { return archive.GetFirstElement(); }
  CXmlArchive archive;
};

// `count` copies of `unit`, then `tail` (the elements left open, or their closing tags).
std::string Repeated(const std::string& unit, size_t count, const std::string& tail = "") {
  std::string text;
  text.reserve(unit.size() * count + tail.size());
  for (size_t i = 0; i < count; ++i) text += unit;
  return text + tail;
}

}  // namespace

TEST(CXmlArchive, AllocatesNumbersAndStringsInThePool) {
  CXmlArchive archive(true);
  EXPECT_TRUE(archive.IsWriting());
  // INT32_MIN is the hard case: its magnitude does not fit in int32_t, so negating it before
  // formatting would overflow.
  const std::pair<int32_t, const char*> numbers[] = {{0, "0"}, {-1, "-1"}, {42, "42"}, {INT32_MIN, "-2147483648"},
                                                     {INT32_MAX, "2147483647"}};
  for (const auto& [value, text] : numbers) EXPECT_STREQ(archive.AllocateNumber(value), text);
  std::string source = "abc";
  const char* copy = archive.AllocateString(source);
  // Changing the source afterwards shows that the pool holds its own copy of the characters.
  source[0] = 'x';
  EXPECT_STREQ(copy, "abc");
  EXPECT_STREQ(archive.AllocateString(""), "");
}

TEST(CXmlArchive, WritesPrintsAndReadsBack) {
  CXmlArchive writer(true);
  XmlNode* root = writer.AppendElement(writer.GetDocument(), "Project");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(writer.AppendAttribute(*root, "xmlns:i", "http://example.org/i"));
  // Ampersand, angle brackets and quotes have to be escaped by Print and restored by Parse for the
  // comparison below to hold.
  writer.AppendElement(*root, "Name", "A & <B> \"q\"");
  writer.AppendElement(*root, "DbId", writer.AllocateNumber(-1));
  writer.AppendElement(*root, "IsLocked", BoolToString(true));
  std::string text = writer.Print();
  EXPECT_EQ(text.find('\n'), std::string::npos);  // no indentation: one line

  CXmlArchive reader(false);
  EXPECT_FALSE(reader.IsWriting());
  reader.Parse(text);
  XmlNode* project = reader.GetFirstElement();
  ASSERT_NE(project, nullptr);
  EXPECT_STREQ(project->name(), "Project");
  // The prefix is part of the attribute's name; it is looked up as one string with the colon.
  EXPECT_STREQ(project->first_attribute("xmlns:i")->value(), "http://example.org/i");
  EXPECT_EQ(NodeText(project->first_node("Name")), "A & <B> \"q\"");
  int32_t id = 0;
  ParseInt(project->first_node("DbId"), id);
  EXPECT_EQ(id, -1);
  bool locked = false;
  ParseBool(project->first_node("IsLocked"), locked);
  EXPECT_TRUE(locked);
}

TEST(CXmlArchive, DamagedDocumentsThrowAndLeaveItEmpty) {
  // Covers a mismatched closing tag, a cut-off tag, an unclosed element, an unclosed attribute
  // value and a run of bare brackets. The last entry is well formed and is refused for its depth
  // of 1000 alone.
  const std::string damaged[] = {"<a><b></a>", "<a", "<a>text", "<a x=\"1></a>", std::string(300, '<'),
                                 [] {
                                   std::string deep;
                                   for (int i = 0; i < 1000; ++i) deep += "<a>";
                                   for (int i = 0; i < 1000; ++i) deep += "</a>";
                                   return deep;
                                 }()};
  for (const std::string& text : damaged) {
    CXmlArchive archive(false);
    try {
      archive.Parse(text);
      ADD_FAILURE() << "accepted " << text.substr(0, 40);
    } catch (const Kestrune::CException& e) {
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // that the message has this prefix.
      EXPECT_EQ(std::string(e.what()).rfind("XML parse error: ", 0), 0u);
      EXPECT_EQ(e.GetErrorKind(), Kestrune::UnexpectedError);
    }
    // A failed parse must not leave a partly built tree behind.
    EXPECT_EQ(archive.GetFirstElement(), nullptr);
  }
}

TEST(CXmlArchive, NestingIsCountedOnTheDocumentsStructure) {
  // "/>" or "<" inside texts, attribute values, comments, CDATA and processing instructions neither
  // closes nor opens an element: each of these documents nests 200000 levels deep.
  const std::string deep[] = {
      Repeated("<a>/>", 200000),
      Repeated("<a x=\"/>\">", 200000),
      Repeated("<a y='/>'>", 200000),
      Repeated("<a><!-- /> -->", 200000),
      Repeated("<a><![CDATA[/>]]>", 200000),
      Repeated("<a><?pi /> ?>", 200000),
      Repeated("<a><!DOCTYPE x [/>]>", 200000),
      Repeated("<a>", 257, Repeated("</a>", 257)),
  };
  for (const std::string& text : deep) {
    SCOPED_TRACE(text.substr(0, 24));
    CXmlArchive archive(false);
    try {
      archive.Parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const Kestrune::CException& e) {
      // The whole text is compared, and the reported offset is 0 whatever the document.
      EXPECT_STREQ(e.what(), "XML parse error: nesting deeper than 256 at offset 0");
      EXPECT_EQ(e.GetErrorKind(), Kestrune::UnexpectedError);
    }
    EXPECT_EQ(archive.GetFirstElement(), nullptr);
  }
  // Markup that is not structure does not count either, and 256 levels are read.
  const std::string accepted[] = {
      Repeated("<a>", 256, Repeated("</a>", 256)),
      "<r>" + Repeated("<!-- <a> -->", 1000) + "</r>",
      "<r x=\"" + Repeated("<a>", 1000) + "\"/>",
      "<r><![CDATA[" + Repeated("<a>", 1000) + "]]></r>",
      Repeated("<a/>", 1000, "<r/>"),
  };
  for (const std::string& text : accepted) {
    SCOPED_TRACE(text.substr(0, 24));
    CXmlArchive archive(false);
    EXPECT_NO_THROW(archive.Parse(text));
    EXPECT_NE(archive.GetFirstElement(), nullptr);
  }
}

TEST(CXmlArchive, DocumentWithoutElementsHasNoFirstElement) {
  CXmlArchive archive(false);
  archive.Parse("<!-- nothing -->");
  EXPECT_EQ(archive.GetFirstElement(), nullptr);
}

TEST(XmlValues, BoolToString) {
  EXPECT_STREQ(BoolToString(true), "true");
  EXPECT_STREQ(BoolToString(false), "false");
}

TEST(XmlValues, ParseBool) {
  const std::pair<const char*, bool> cases[] = {{"true", true},  {"TRUE", true},   {"True", true},  {"1", true},
                                                {"false", false}, {"0", false},    {"", false},     {"yes", false},
                                                {"11", false},    {" true", false}};
  for (const auto& [text, expected] : cases) {
    OneValue value(text);
    // Starting from the opposite value proves that ParseBool writes the target for every text,
    // including the empty one, which gives false.
    bool target = !expected;
    ParseBool(value.node(), target);
    EXPECT_EQ(target, expected) << text;
  }
  bool untouched = true;
  // A null node, unlike an unknown text, leaves the target alone.
  ParseBool(nullptr, untouched);
  EXPECT_TRUE(untouched);
}

TEST(XmlValues, ParseIntLeavesTheTargetForNonNumbers) {
  // 99 is the preset value and means "not written". 2147483648 is one above INT32_MAX and must be
  // rejected, not wrapped, and "12x" must not be read as 12.
  const std::pair<const char*, int32_t> cases[] = {
      {"42", 42},   {"-17", -17}, {"+5", 5},   {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"", 99},     {"abc", 99},  {"12x", 99}, {"2147483648", 99},        {"1.5", 99}, {"-", 99}};
  for (const auto& [text, expected] : cases) {
    OneValue value(text);
    int32_t target = 99;
    ParseInt(value.node(), target);
    EXPECT_EQ(target, expected) << text;
  }
}
