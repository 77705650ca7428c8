/*
 * Pins the exact XML that ToXml writes for a project header, then checks that FromXml restores an
 * equal header from it, tolerates looser forms, and handles empty and truncated text differently.
 */
#include "core/dsp/projectheader.h"

#include <gtest/gtest.h>

#include "core/shared/exception.h"

namespace Kestrune::DSP {
namespace {

TEST(ProjectHeader, WrittenText) {
  CProjectHeader header;
  header.Version = "3.0.0.0";
  header.Compressed = true;
  header.Encrypted = true;
  header.Parts = {{"ksproj", -1}, {"eqb", 208}};
  EXPECT_EQ(header.ToXml(),
            "<ProjectHeader xmlns=\"http://www.kestrune.com/schemas/project\"><Version>3.0.0.0</Version>"
            "<SupportedVersions/><Compressed>true</Compressed><Encrypted>true</Encrypted>"
            "<PasswordProtected>false</PasswordProtected><Parts><ProjectHeaderPart><Type>ksproj</Type>"
            "<Size>-1</Size></ProjectHeaderPart><ProjectHeaderPart><Type>eqb</Type><Size>208</Size>"
            "</ProjectHeaderPart></Parts></ProjectHeader>");
}

TEST(ProjectHeader, RoundTrip) {
  CProjectHeader header;
  header.Version = "3.0.0.0";
  header.PasswordProtected = true;
  header.SupportedVersions = {"2.0.0.0", "3.0.0.0"};
  header.Parts = {{"eqb", 12}, {"ksproj", -1}, {"other", 0}};
  CProjectHeader read;
  ASSERT_TRUE(read.FromXml(header.ToXml()));
  EXPECT_EQ(read, header);
}

TEST(ProjectHeader, ReadingForms) {
  CProjectHeader header;
  // The root's name, the part elements' names and the undeclared prefix a: make no difference, but
  // a SupportedVersions child named other is skipped.
  ASSERT_TRUE(header.FromXml(
      "<Header><Version>v</Version><SupportedVersions><a:string>1</a:string><other>x</other><a:string>2</a:string>"
      "</SupportedVersions><Compressed>TRUE</Compressed><Encrypted>1</Encrypted><PasswordProtected>yes"
      "</PasswordProtected><Parts><Any><Type>eqb</Type><Size>+12</Size></Any><Part><Size>many</Size></Part></Parts>"
      "</Header>"));
  EXPECT_EQ(header.Version, "v");
  EXPECT_EQ(header.SupportedVersions, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(header.Compressed);
  EXPECT_TRUE(header.Encrypted);
  // An unrecognised word such as yes reads as false without an error.
  EXPECT_FALSE(header.PasswordProtected);
  // A part with no Type and an unreadable Size is still kept, as an empty type with size 0.
  EXPECT_EQ(header.Parts, (std::vector<CProjectHeaderPart>{{"eqb", 12}, {"", 0}}));
}

TEST(ProjectHeader, DamagedOrEmptyText) {
  CProjectHeader header;
  EXPECT_FALSE(header.FromXml(""));
  EXPECT_THROW(header.FromXml("<ProjectHeader><Version>3"), CException);
  // The 3 read before the text broke off must not reach Version, so the header still equals a
  // default one.
  EXPECT_EQ(header, CProjectHeader());
}

}  // namespace
}  // namespace Kestrune::DSP
