/*
 * Stores the framework's lists and dictionaries as variants that may hold further lists,
 * dictionaries or binary values. The typed getters go through Find and a type-checked read, and
 * the typed setters through Set, which refuses once the container is read-only. Nested containers
 * are copied when they are stored but handed out by reference when read, so a child fetched from
 * its parent can be edited in place. Nothing here locks, so threads that share a container must
 * coordinate themselves.
 */
#include "platform/cef/cef_values.h"

#include <algorithm>
#include <cstring>

namespace Platform::Cef {
namespace {

// Relies on the variant's alternatives standing in the enum's order, one step behind it: index 0
// gives type 1. Reordering either side breaks the types reported.
CefValueType TypeOf(const CefValueData* value) {
  return value ? static_cast<CefValueType>(value->index() + 1) : VTYPE_INVALID;
}

// Does not convert: a missing entry or one of another type gives the fallback, so GetInt on a
// stored 2.5 returns 0 and not 2.
template <class T>
T Read(const CefValueData* value, T fallback) {
  if (!value) return fallback;
  const T* stored = std::get_if<T>(value);
  return stored ? *stored : fallback;
}

double ReadDouble(const CefValueData* value) {
  if (!value) return 0.0;
  if (const int* number = std::get_if<int>(value)) return *number;
  return Read<double>(value, 0.0);
}

// Lists and dictionaries are copied deeply; binary values never change and are shared.
CefValueData CopyData(const CefValueData& value) {
  if (const auto* list = std::get_if<CefRefPtr<CefListValue>>(&value)) return (*list)->Copy();
  if (const auto* dictionary = std::get_if<CefRefPtr<CefDictionaryValue>>(&value)) return (*dictionary)->Copy(false);
  return value;
}

// The type must match before the value does, so int 1 and double 1.0 are unequal. The index test
// also lets std::get below read b without throwing.
bool EqualData(const CefValueData& a, const CefValueData& b) {
  if (a.index() != b.index()) return false;
  if (const auto* list = std::get_if<CefRefPtr<CefListValue>>(&a))
    return (*list)->IsEqual(std::get<CefRefPtr<CefListValue>>(b));
  if (const auto* dictionary = std::get_if<CefRefPtr<CefDictionaryValue>>(&a))
    return (*dictionary)->IsEqual(std::get<CefRefPtr<CefDictionaryValue>>(b));
  if (const auto* binary = std::get_if<CefRefPtr<CefBinaryValue>>(&a))
    return (*binary)->IsEqual(std::get<CefRefPtr<CefBinaryValue>>(b));
  // Containers must not get this far: comparing their references would compare pointers, and two
  // equal lists would differ.
  return a == b;
}

}  // namespace

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t size) {
  // Null with size 0 is allowed and gives an empty value.
  if (!data && size) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return new CefBinaryValue(std::vector<uint8_t>(bytes, bytes + size));
}

bool CefBinaryValue::IsEqual(CefRefPtr<CefBinaryValue> that) const { return that && that->data_ == data_; }

CefRefPtr<CefBinaryValue> CefBinaryValue::Copy() const { return new CefBinaryValue(data_); }

size_t CefBinaryValue::GetData(void* buffer, size_t bufferSize, size_t dataOffset) const {
  // An offset at the end or beyond gives 0 here, which also keeps the subtraction below from
  // wrapping. With 10 bytes, offset 8 and room for 4, two bytes are copied.
  if (!buffer || dataOffset >= data_.size()) return 0;
  const size_t count = std::min(bufferSize, data_.size() - dataOffset);
  std::memcpy(buffer, data_.data() + dataOffset, count);
  return count;
}

CefListValue::~CefListValue() = default;

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue; }

bool CefListValue::IsEqual(CefRefPtr<CefListValue> that) const {
  if (!that || that->entries_.size() != entries_.size()) return false;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!EqualData(entries_[i], that->entries_[i])) return false;
  return true;
}

// Fills the entries directly and leaves the read-only flag behind, so a copy of a frozen list can
// be changed.
CefRefPtr<CefListValue> CefListValue::Copy() const {
  CefRefPtr<CefListValue> copy = new CefListValue;
  copy->entries_.reserve(entries_.size());
  for (const CefValueData& entry : entries_) copy->entries_.push_back(CopyData(entry));
  return copy;
}

// Growing adds default-constructed values; shrinking drops the tail.
bool CefListValue::SetSize(size_t size) {
  if (readOnly_) return false;
  entries_.resize(size);
  return true;
}

bool CefListValue::Clear() {
  if (readOnly_) return false;
  entries_.clear();
  return true;
}

// Later entries move down by one, so when removing several, go from the highest index.
bool CefListValue::Remove(size_t index) {
  if (readOnly_ || index >= entries_.size()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

CefValueType CefListValue::GetType(size_t index) const { return TypeOf(Find(index)); }
bool CefListValue::GetBool(size_t index) const { return Read(Find(index), false); }
int CefListValue::GetInt(size_t index) const { return Read(Find(index), 0); }
double CefListValue::GetDouble(size_t index) const { return ReadDouble(Find(index)); }
CefString CefListValue::GetString(size_t index) const { return Read(Find(index), CefString()); }
CefRefPtr<CefBinaryValue> CefListValue::GetBinary(size_t index) const {
  return Read(Find(index), CefRefPtr<CefBinaryValue>());
}
CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t index) const {
  return Read(Find(index), CefRefPtr<CefDictionaryValue>());
}
CefRefPtr<CefListValue> CefListValue::GetList(size_t index) const {
  return Read(Find(index), CefRefPtr<CefListValue>());
}

bool CefListValue::Set(size_t index, CefValueData value) {
  if (readOnly_) return false;
  // Writing past the end grows the list: index 5 on a list of two makes six entries, with 2 to 4
  // default-constructed.
  if (index >= entries_.size()) entries_.resize(index + 1);
  entries_[index] = std::move(value);
  return true;
}

bool CefListValue::SetNull(size_t index) { return Set(index, std::monostate()); }
bool CefListValue::SetBool(size_t index, bool value) { return Set(index, value); }
bool CefListValue::SetInt(size_t index, int value) { return Set(index, value); }
bool CefListValue::SetDouble(size_t index, double value) { return Set(index, value); }
bool CefListValue::SetString(size_t index, const CefString& value) { return Set(index, value); }
// Null is refused because EqualData calls through stored references without a check; SetNull is
// the way to store an empty entry.
bool CefListValue::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  return value && Set(index, std::move(value));
}
// Stores a snapshot, so later edits to the caller's object do not show here. As the copy is made
// first, a container put into itself forms no cycle, and the recursive methods come to an end.
bool CefListValue::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  return value && Set(index, value->Copy(false));
}
bool CefListValue::SetList(size_t index, CefRefPtr<CefListValue> value) { return value && Set(index, value->Copy()); }

// Has to reach the children, since the getters hand out the stored objects and those could
// otherwise still be edited. A child fetched earlier is frozen too, being the same object.
void CefListValue::MakeReadOnly() {
  readOnly_ = true;
  for (CefValueData& entry : entries_) {
    if (auto* list = std::get_if<CefRefPtr<CefListValue>>(&entry)) (*list)->MakeReadOnly();
    if (auto* dictionary = std::get_if<CefRefPtr<CefDictionaryValue>>(&entry)) (*dictionary)->MakeReadOnly();
  }
}

CefDictionaryValue::~CefDictionaryValue() = default;

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new CefDictionaryValue; }

// Walks both in step, which needs entries_ to iterate in key order whatever order the keys were
// added in.
bool CefDictionaryValue::IsEqual(CefRefPtr<CefDictionaryValue> that) const {
  if (!that || that->entries_.size() != entries_.size()) return false;
  for (auto a = entries_.cbegin(), b = that->entries_.cbegin(); a != entries_.cend(); ++a, ++b)
    if (a->first != b->first || !EqualData(a->second, b->second)) return false;
  return true;
}

// With excludeEmptyChildren, pruning works from the inside out: in {a: {b: {}}} the copy of b is
// empty and dropped, which leaves a empty and dropped as well.
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Copy(bool excludeEmptyChildren) const {
  CefRefPtr<CefDictionaryValue> copy = new CefDictionaryValue;
  for (const auto& [key, value] : entries_) {
    if (excludeEmptyChildren) {
      if (const auto* dictionary = std::get_if<CefRefPtr<CefDictionaryValue>>(&value)) {
        CefRefPtr<CefDictionaryValue> child = (*dictionary)->Copy(true);
        if (child->GetSize()) copy->entries_.emplace(key, child);
        continue;
      }
      // Only a list with no entries is left out. Others go through CopyData, which does not prune,
      // so empty dictionaries inside a list stay.
      if (const auto* list = std::get_if<CefRefPtr<CefListValue>>(&value); list && !(*list)->GetSize()) continue;
    }
    copy->entries_.emplace(key, CopyData(value));
  }
  return copy;
}

bool CefDictionaryValue::Clear() {
  if (readOnly_) return false;
  entries_.clear();
  return true;
}

// Appends without clearing, so keys already in the caller's list remain.
bool CefDictionaryValue::GetKeys(KeyList& keys) const {
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return true;
}

bool CefDictionaryValue::Remove(const CefString& key) { return !readOnly_ && entries_.erase(key) != 0; }

// Points into the container, so use the result before the entry is removed.
const CefValueData* CefDictionaryValue::Find(const CefString& key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

CefValueType CefDictionaryValue::GetType(const CefString& key) const { return TypeOf(Find(key)); }
bool CefDictionaryValue::GetBool(const CefString& key) const { return Read(Find(key), false); }
int CefDictionaryValue::GetInt(const CefString& key) const { return Read(Find(key), 0); }
double CefDictionaryValue::GetDouble(const CefString& key) const { return ReadDouble(Find(key)); }
CefString CefDictionaryValue::GetString(const CefString& key) const { return Read(Find(key), CefString()); }
CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& key) const {
  return Read(Find(key), CefRefPtr<CefBinaryValue>());
}
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& key) const {
  return Read(Find(key), CefRefPtr<CefDictionaryValue>());
}
CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& key) const {
  return Read(Find(key), CefRefPtr<CefListValue>());
}

// Replaces an existing value even when its type differs.
bool CefDictionaryValue::Set(const CefString& key, CefValueData value) {
  if (readOnly_) return false;
  entries_[key] = std::move(value);
  return true;
}

bool CefDictionaryValue::SetNull(const CefString& key) { return Set(key, std::monostate()); }
bool CefDictionaryValue::SetBool(const CefString& key, bool value) { return Set(key, value); }
bool CefDictionaryValue::SetInt(const CefString& key, int value) { return Set(key, value); }
bool CefDictionaryValue::SetDouble(const CefString& key, double value) { return Set(key, value); }
bool CefDictionaryValue::SetString(const CefString& key, const CefString& value) { return Set(key, value); }
bool CefDictionaryValue::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
  return value && Set(key, std::move(value));
}
bool CefDictionaryValue::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  return value && Set(key, value->Copy(false));
}
bool CefDictionaryValue::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  return value && Set(key, value->Copy());
}

// Binary values are passed over, as they have nothing to change.
void CefDictionaryValue::MakeReadOnly() {
  readOnly_ = true;
  for (auto& [key, value] : entries_) {
    if (auto* list = std::get_if<CefRefPtr<CefListValue>>(&value)) (*list)->MakeReadOnly();
    if (auto* dictionary = std::get_if<CefRefPtr<CefDictionaryValue>>(&value)) (*dictionary)->MakeReadOnly();
  }
}

}  // namespace Platform::Cef
