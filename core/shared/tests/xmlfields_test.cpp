/*
 * Checks the field helpers through a small record whose single Serialize function both writes and
 * reads, depending on the archive's mode. When writing, the node passed in is the parent that
 * receives a new element; when reading, it is the record's element itself. Fields without usable
 * input keep their earlier values.
 */
#include "core/shared/xml/xmlfields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestrune::Serialization::Xml;
using namespace Kestrune::Serialization::Xml::XmlFields;

namespace {

// The defaults differ from empty, zero and false, so a field that reading left alone can be
// recognised.
struct Record {
  std::string Name = "keep";
  int32_t Size = 7;
  bool Flag = true;

  bool Serialize(CXmlArchive& archive, XmlNode* node) {
    // From here on the node is the record's own element. Null ends the call before a field is
    // touched.
    node = RecordElement(archive, node, "Record");
    if (node == nullptr) return false;
    Text(archive, node, "Name", Name);
    Int32(archive, node, "Size", Size);
    Bool(archive, node, "Flag", Flag);
    return true;
  }
};

Record ReadRecord(const std::string& text) {
  CXmlArchive archive(false);
  archive.Parse(text);
  Record record;
  record.Serialize(archive, archive.GetFirstElement());
  return record;
}

}  // namespace

TEST(XmlFields, RecordWritesItsElementAndReadsBack) {
  CXmlArchive writer(true);
  Record written{"a & b", -1, false};
  ASSERT_TRUE(written.Serialize(writer, &writer.GetDocument()));
  const std::string text = writer.Print();
  // Elements appear in the order of the helper calls in Serialize.
  EXPECT_EQ(text, "<Record><Name>a &amp; b</Name><Size>-1</Size><Flag>false</Flag></Record>");

  const Record read = ReadRecord(text);
  EXPECT_EQ(read.Name, "a & b");
  EXPECT_EQ(read.Size, -1);
  EXPECT_FALSE(read.Flag);
}

// A missing element or a text that does not convert leaves the field as it was.
TEST(XmlFields, ReadingKeepsFieldsWithoutUsableElements) {
  struct Case {
    const char* text;
    const char* name;
    int32_t size;
    bool flag;
  };
  // "12x" and 99999999999 do not convert to int32_t, so Size stays 7, while "yes" does turn Flag
  // to false. An empty Name element counts as present and clears the string. The last case shows
  // that reading does not check the element's name.
  const Case cases[] = {
      {"<Record/>", "keep", 7, true},
      {"<Record><Size>12x</Size><Flag>yes</Flag></Record>", "keep", 7, false},
      {"<Record><Size>99999999999</Size><Name></Name></Record>", "", 7, true},
      {"<Other><Name>n</Name><Size>3</Size><Flag>1</Flag></Other>", "n", 3, true},
  };
  for (const Case& c : cases) {
    const Record read = ReadRecord(c.text);
    EXPECT_EQ(read.Name, c.name) << c.text;
    EXPECT_EQ(read.Size, c.size) << c.text;
    EXPECT_EQ(read.Flag, c.flag) << c.text;
  }

  CXmlArchive reader(false);
  Record record;
  Text(reader, nullptr, "Name", record.Name);
  Int32(reader, nullptr, "Size", record.Size);
  Bool(reader, nullptr, "Flag", record.Flag);
  EXPECT_EQ(record.Name, "keep");
  EXPECT_EQ(record.Size, 7);
  EXPECT_TRUE(record.Flag);
}

TEST(XmlFields, ElementWalkSkipsTextAndFindsChildren) {
  CXmlArchive archive(false);
  archive.Parse("<List>lead<A/>between<B><C/></B>tail</List>");
  XmlNode* list = archive.GetFirstElement();
  std::vector<std::string> names;
  for (XmlNode* item = FirstElement(list); item != nullptr; item = NextElement(item)) names.push_back(item->name());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));

  EXPECT_EQ(FirstElement(Child(list, "A")), nullptr);
  EXPECT_EQ(Child(list, "C"), nullptr);  // children only, not deeper
  EXPECT_STREQ(Child(Child(list, "B"), "C")->name(), "C");
  // Null in gives null out, so lookups can be nested without testing each step.
  EXPECT_EQ(Child(nullptr, "A"), nullptr);
  EXPECT_EQ(FirstElement(nullptr), nullptr);
}
