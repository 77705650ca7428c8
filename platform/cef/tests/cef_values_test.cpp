/*
 * Checks the value containers that carry message arguments: lists, dictionaries and binaries, and
 * the process message around them. Storing a container copies it, while getting one returns the
 * stored object, so changes made through a getter show in the parent. A message made by
 * CreateDelivered is read-only at every depth, and its Copy can be changed again.
 */
#include "platform/cef/cef_values.h"

#include <gtest/gtest.h>

#include "platform/cef/cef_process_message.h"

namespace Platform::Cef {
namespace {

TEST(CefListValueTest, TypedGettersFollowTheLayerRules) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 48000);
  list->SetDouble(1, 0.5);
  list->SetString(2, "text");
  list->SetBool(3, true);
  // A null entry exists and has the type VTYPE_NULL, unlike an index past the end, which gives
  // VTYPE_INVALID.
  list->SetNull(4);

  EXPECT_EQ(list->GetType(0), VTYPE_INT);
  EXPECT_EQ(list->GetDouble(0), 48000.0);  // an int widens
  // Only int to double converts. Any other mismatch here gives the getter's default (0, false or
  // an empty string) and no error.
  EXPECT_EQ(list->GetInt(1), 0);           // a double is no int
  EXPECT_EQ(list->GetString(0), CefString());
  EXPECT_FALSE(list->GetBool(0));
  EXPECT_EQ(list->GetType(4), VTYPE_NULL);
  // Past the end.
  EXPECT_EQ(list->GetType(9), VTYPE_INVALID);
  EXPECT_FALSE(list->GetBool(9));
  EXPECT_EQ(list->GetInt(9), 0);
  EXPECT_EQ(list->GetDouble(9), 0.0);
  EXPECT_EQ(list->GetString(9), CefString());
  EXPECT_EQ(list->GetList(9), nullptr);
  EXPECT_EQ(list->GetDictionary(9), nullptr);
  EXPECT_EQ(list->GetBinary(9), nullptr);
}

TEST(CefListValueTest, SizeGrowsWithNullEntriesAndShrinks) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // Setting index 3 of an empty list makes it four long, with null at 0, 1 and 2.
  EXPECT_TRUE(list->SetInt(3, 7));
  ASSERT_EQ(list->GetSize(), 4u);
  EXPECT_EQ(list->GetType(0), VTYPE_NULL);
  EXPECT_TRUE(list->Remove(0));
  // Removing index 0 moved the later entries down by one, so the 7 went from index 3 to index 2.
  EXPECT_EQ(list->GetInt(2), 7);
  // Three entries are left, so index 3 is now past the end.
  EXPECT_FALSE(list->Remove(3));
  EXPECT_TRUE(list->SetSize(1));
  EXPECT_EQ(list->GetSize(), 1u);
  EXPECT_TRUE(list->Clear());
  EXPECT_EQ(list->GetSize(), 0u);
}

TEST(CefListValueTest, SettingAContainerStoresACopyAndGettingOneGivesTheStoredOne) {
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 1);
  CefRefPtr<CefListValue> outer = CefListValue::Create();
  ASSERT_TRUE(outer->SetList(0, inner));
  inner->SetInt(0, 2);  // the caller's list stays its own
  EXPECT_EQ(outer->GetList(0)->GetInt(0), 1);
  outer->GetList(0)->SetInt(0, 3);  // the stored list is changed in place
  EXPECT_EQ(outer->GetList(0)->GetInt(0), 3);
  // A null container is refused.
  EXPECT_FALSE(outer->SetList(1, nullptr));
  // A list stored into itself is a copy of what it held then.
  ASSERT_TRUE(outer->SetList(1, outer));
  // The copy was taken while outer had one entry, so the inner list has size 1 although outer now
  // has 2. It does not contain itself.
  EXPECT_EQ(outer->GetList(1)->GetSize(), 1u);
}

TEST(CefValuesTest, CopiesAreDeepAndEqual) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  dictionary->SetString("name", "Main");
  const unsigned char bytes[] = {1, 2, 3};
  dictionary->SetBinary("data", CefBinaryValue::Create(bytes, sizeof bytes));
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetDictionary(0, dictionary);
  list->SetList(1, CefListValue::Create());

  CefRefPtr<CefListValue> copy = list->Copy();
  EXPECT_TRUE(copy->IsEqual(list));
  EXPECT_FALSE(copy->IsSame(list));
  // Replaces the string under "name" by an int in the copy only. A shallow copy would have changed
  // the original too, and the two would still be equal.
  copy->GetDictionary(0)->SetInt("name", 1);
  EXPECT_FALSE(copy->IsEqual(list));
  EXPECT_EQ(list->GetDictionary(0)->GetString("name"), CefString("Main"));

  unsigned char read[2] = {};
  // Reads from offset 1 of the bytes 1, 2, 3: two are left and the buffer holds two, so 2 and 3
  // are copied.
  EXPECT_EQ(list->GetDictionary(0)->GetBinary("data")->GetData(read, sizeof read, 1), 2u);
  EXPECT_EQ(read[0], 2);
  EXPECT_EQ(read[1], 3);
  // Offset 3 is the end of the data, so nothing is copied and the count is 0.
  EXPECT_EQ(list->GetDictionary(0)->GetBinary("data")->GetData(read, sizeof read, 3), 0u);
}

TEST(CefDictionaryValueTest, KeysComeInOrderAndEmptyChildrenCanBeLeftOut) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  dictionary->SetInt("b", 2);
  dictionary->SetInt("a", 1);
  dictionary->SetList("empty list", CefListValue::Create());
  CefRefPtr<CefDictionaryValue> nested = CefDictionaryValue::Create();
  // This child holds nothing but an empty dictionary, so a trimming copy empties it and must then
  // drop it as well.
  nested->SetDictionary("empty", CefDictionaryValue::Create());
  dictionary->SetDictionary("only empty inside", nested);

  CefDictionaryValue::KeyList keys;
  dictionary->GetKeys(keys);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], CefString("a"));
  EXPECT_EQ(keys[1], CefString("b"));
  EXPECT_EQ(dictionary->Copy(false)->GetSize(), 4u);
  CefRefPtr<CefDictionaryValue> trimmed = dictionary->Copy(true);
  // Of the four keys, "a" and "b" stay. Both containers go, one empty from the start and one empty
  // after its own child was left out.
  EXPECT_EQ(trimmed->GetSize(), 2u);
  EXPECT_FALSE(trimmed->HasKey("empty list"));
  EXPECT_EQ(dictionary->GetType("missing"), VTYPE_INVALID);
  EXPECT_TRUE(dictionary->Remove("a"));
  EXPECT_FALSE(dictionary->Remove("a"));
}

TEST(CefProcessMessageTest, ADeliveredMessageAndEverythingInItIsReadOnly) {
  CefRefPtr<CefListValue> arguments = CefListValue::Create();
  arguments->SetList(0, CefListValue::Create());
  arguments->SetDictionary(1, CefDictionaryValue::Create());
  CefRefPtr<CefProcessMessage> delivered = CefProcessMessage::CreateDelivered("Name", arguments);
  EXPECT_TRUE(delivered->IsReadOnly());
  CefRefPtr<CefListValue> list = delivered->GetArgumentList();
  EXPECT_TRUE(list->IsReadOnly());
  EXPECT_FALSE(list->SetInt(0, 1));
  EXPECT_FALSE(list->SetSize(0));
  EXPECT_FALSE(list->GetList(0)->SetInt(0, 1));
  EXPECT_FALSE(list->GetDictionary(1)->SetInt("k", 1));
  // The refused SetInt left the list at index 0 untouched.
  EXPECT_EQ(list->GetType(0), VTYPE_LIST);

  CefRefPtr<CefProcessMessage> copy = delivered->Copy();
  EXPECT_FALSE(copy->IsReadOnly());
  // The copy is writable at every depth, down to the nested list that was read-only in the
  // delivered message.
  EXPECT_TRUE(copy->GetArgumentList()->GetList(0)->SetInt(0, 1));
  EXPECT_EQ(copy->GetName(), CefString("Name"));
  EXPECT_EQ(copy->GetArgumentList(), copy->GetArgumentList());  // the same list every time
}

}  // namespace
}  // namespace Platform::Cef
