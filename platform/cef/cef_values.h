#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_string.h"

// The framework's values: binary blobs, lists and dictionaries of typed entries, as process messages carry
// them. Rules of this layer: a missing entry reads as VTYPE_INVALID, false, 0, 0.0, "" or null; GetInt of a
// double is 0 and GetDouble of an int widens it; setting a list or dictionary stores a copy (the argument
// stays valid and unchanged); a read-only container and everything in it refuse changes (Set... false).

namespace Platform::Cef {

enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL = 1,
  VTYPE_BOOL = 2,
  VTYPE_INT = 3,
  VTYPE_DOUBLE = 4,
  VTYPE_STRING = 5,
  VTYPE_BINARY = 6,
  VTYPE_DICTIONARY = 7,
  VTYPE_LIST = 8,
};
using CefValueType = cef_value_type_t;

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

// One stored entry; the alternative's index + 1 is its CefValueType.
using CefValueData = std::variant<std::monostate, bool, int, double, CefString, CefRefPtr<CefBinaryValue>,
                                  CefRefPtr<CefDictionaryValue>, CefRefPtr<CefListValue>>;

// Bytes that never change once made.
class CefBinaryValue : public CefBaseRefCounted {
 public:
  // Null for null data of a non-zero size.
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t size);

  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  bool IsSame(CefRefPtr<CefBinaryValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefBinaryValue> that) const;
  CefRefPtr<CefBinaryValue> Copy() const;
  size_t GetSize() const { return data_.size(); }
  const void* GetRawData() const { return data_.data(); }
  // Copies up to `bufferSize` bytes from `dataOffset` on; the number copied (0 past the end).
  size_t GetData(void* buffer, size_t bufferSize, size_t dataOffset) const;

 private:
  explicit CefBinaryValue(std::vector<uint8_t> data) : data_(std::move(data)) {}
  ~CefBinaryValue() override = default;

  std::vector<uint8_t> data_;
  IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

class CefListValue : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  bool IsReadOnly() const { return readOnly_; }
  bool IsSame(CefRefPtr<CefListValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefListValue> that) const;
  // A writable deep copy.
  CefRefPtr<CefListValue> Copy() const;

  // Grows with null entries or drops the tail.
  bool SetSize(size_t size);
  size_t GetSize() const { return entries_.size(); }
  bool Clear();
  bool Remove(size_t index);
  CefValueType GetType(size_t index) const;

  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  CefString GetString(size_t index) const;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
  // The stored list or dictionary itself: changing it changes this list.
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
  CefRefPtr<CefListValue> GetList(size_t index) const;

  // An index past the end grows the list with null entries first.
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, const CefString& value);
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
  bool SetList(size_t index, CefRefPtr<CefListValue> value);

 private:
  friend class CefProcessMessage;
  friend class CefDictionaryValue;
  CefListValue() = default;
  ~CefListValue() override;
  bool Set(size_t index, CefValueData value);
  const CefValueData* Find(size_t index) const { return index < entries_.size() ? &entries_[index] : nullptr; }
  // This list and every container in it.
  void MakeReadOnly();

  std::vector<CefValueData> entries_;
  bool readOnly_ = false;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefDictionaryValue : public CefBaseRefCounted {
 public:
  using KeyList = std::vector<CefString>;

  static CefRefPtr<CefDictionaryValue> Create();

  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  bool IsReadOnly() const { return readOnly_; }
  bool IsSame(CefRefPtr<CefDictionaryValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) const;
  // A writable deep copy; with `excludeEmptyChildren`, empty lists and dictionaries are left out.
  CefRefPtr<CefDictionaryValue> Copy(bool excludeEmptyChildren) const;

  size_t GetSize() const { return entries_.size(); }
  bool Clear();
  bool HasKey(const CefString& key) const { return entries_.count(key) != 0; }
  // In key order (UTF-16 code units).
  bool GetKeys(KeyList& keys) const;
  bool Remove(const CefString& key);
  CefValueType GetType(const CefString& key) const;

  bool GetBool(const CefString& key) const;
  int GetInt(const CefString& key) const;
  double GetDouble(const CefString& key) const;
  CefString GetString(const CefString& key) const;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
  CefRefPtr<CefListValue> GetList(const CefString& key) const;

  bool SetNull(const CefString& key);
  bool SetBool(const CefString& key, bool value);
  bool SetInt(const CefString& key, int value);
  bool SetDouble(const CefString& key, double value);
  bool SetString(const CefString& key, const CefString& value);
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

 private:
  friend class CefListValue;
  CefDictionaryValue() = default;
  ~CefDictionaryValue() override;
  bool Set(const CefString& key, CefValueData value);
  const CefValueData* Find(const CefString& key) const;
  void MakeReadOnly();

  std::map<CefString, CefValueData> entries_;
  bool readOnly_ = false;
  IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

}  // namespace Platform::Cef
