#pragma once

#include <cstdint>
#include <vector>

#include "platform/aax/processing.h"
#include "plugin/aax/aax_cstring.h"

namespace Kestrune::Aax {

// One named, typed value of a chunk's data area.
struct DataValue {
  enum Type : int32_t { kUnknown = 0, kFloat = 1, kInt32 = 2, kDouble = 3, kShort = 4, kString = 5 };
  int32_t type = kUnknown;
  AAX_CString name;
  // The double's bits (3), the integer (2, 4), the float's pattern in the lower half (1).
  uint64_t value = 0;
  AAX_CString text;  // the value of a text
};

// Writes a list of named values as a chunk's data area and reads them back. The area starts with the marker
// 01 01 01 01; each record, aligned to 4 bytes, is a tag ("f_", "l_", "d_", "s_", "r_"), the name with its zero
// byte padded to 4, then the value with its most significant byte first (a text with its zero byte, padded).
class AAX_CChunkDataParser {
 public:
  // The longest name a record can hold: the reader copies at most 255 bytes of tag, name and zero byte.
  static constexpr uint32_t kMaxNameLength = 252;

  void Clear();
  // Each appends an entry; a name longer than kMaxNameLength is refused.
  void AddDouble(const AAX_CString& name, double value);
  void AddInt32(const AAX_CString& name, int32_t value);
  void AddString(const AAX_CString& name, const AAX_CString& value);
  // The index of the next entry of that name after the last one found, searching round; -1 when none.
  int32_t FindName(const AAX_CString& name);
  // Each answers true and writes the value when an entry of that name has the type asked for.
  bool FindDouble(const AAX_CString& name, double* value);
  bool FindInt32(const AAX_CString& name, int32_t* value);
  bool FindString(const AAX_CString& name, AAX_IString* value);

  int32_t GetChunkDataSize() const;
  // Writes the data size and data area into a record that holds at least GetChunkDataSize bytes of data.
  Result GetChunkData(ChunkHeader* chunk) const;
  // Takes the record's version and reads its entries. A record that cannot be read whole (no marker, a value
  // or name cut short by the data size) gives no entries at all; the answer tells whether it was whole.
  bool LoadChunk(const ChunkHeader* chunk);
  int32_t GetChunkVersion() const { return version_; }
  const std::vector<DataValue>& Entries() const { return entries_; }

 private:
  bool Read(const uint8_t* data, int64_t size);

  int32_t cursor_ = -1;
  int32_t version_ = -1;
  std::vector<DataValue> entries_;
};

}  // namespace Kestrune::Aax
