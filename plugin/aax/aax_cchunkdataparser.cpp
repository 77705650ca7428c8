#include "plugin/aax/aax_cchunkdataparser.h"

#include <algorithm>
#include <cstring>

namespace Kestrune::Aax {
namespace {

constexpr uint8_t kMarker[4] = {1, 1, 1, 1};
constexpr int64_t kMaxTagAndName = 255;

constexpr int64_t Align4(int64_t offset) { return (offset + 3) & ~int64_t{3}; }

const char* TagOf(int32_t type) {
  switch (type) {
    case DataValue::kFloat: return "f_";
    case DataValue::kInt32: return "l_";
    case DataValue::kDouble: return "d_";
    case DataValue::kShort: return "s_";
    case DataValue::kString: return "r_";
    default: return nullptr;
  }
}

void WriteBigEndian(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint64_t ReadBigEndian(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

int64_t ValueSize(const DataValue& entry) {
  switch (entry.type) {
    case DataValue::kFloat:
    case DataValue::kInt32:
    case DataValue::kShort: return 4;
    case DataValue::kDouble: return 8;
    case DataValue::kString: return Align4(entry.text.Length() + 1);
    default: return 0;
  }
}

}  // namespace

void AAX_CChunkDataParser::Clear() {
  cursor_ = -1;
  version_ = -1;
  entries_.clear();
}

void AAX_CChunkDataParser::AddDouble(const AAX_CString& name, double value) {
  if (name.Length() > kMaxNameLength) return;
  DataValue entry{DataValue::kDouble, name, 0, {}};
  std::memcpy(&entry.value, &value, sizeof value);
  entries_.push_back(std::move(entry));
}

void AAX_CChunkDataParser::AddInt32(const AAX_CString& name, int32_t value) {
  if (name.Length() > kMaxNameLength) return;
  entries_.push_back({DataValue::kInt32, name, static_cast<uint64_t>(static_cast<int64_t>(value)), {}});
}

void AAX_CChunkDataParser::AddString(const AAX_CString& name, const AAX_CString& value) {
  if (name.Length() > kMaxNameLength) return;
  entries_.push_back({DataValue::kString, name, 0, value});
}

int32_t AAX_CChunkDataParser::FindName(const AAX_CString& name) {
  const auto count = static_cast<int32_t>(entries_.size());
  if (cursor_ >= count - 1) cursor_ = -1;
  for (int32_t i = cursor_ + 1; i < count; ++i) {
    if (entries_[i].name == name) return cursor_ = i;
  }
  for (int32_t i = 0; i <= cursor_; ++i) {
    if (entries_[i].name == name) return cursor_ = i;
  }
  return -1;
}

bool AAX_CChunkDataParser::FindDouble(const AAX_CString& name, double* value) {
  int32_t index = FindName(name);
  if (index < 0 || entries_[index].type != DataValue::kDouble) return false;
  std::memcpy(value, &entries_[index].value, sizeof *value);
  return true;
}

bool AAX_CChunkDataParser::FindInt32(const AAX_CString& name, int32_t* value) {
  int32_t index = FindName(name);
  if (index < 0 || entries_[index].type != DataValue::kInt32) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(entries_[index].value));
  return true;
}

bool AAX_CChunkDataParser::FindString(const AAX_CString& name, AAX_IString* value) {
  int32_t index = FindName(name);
  if (index < 0 || entries_[index].type != DataValue::kString) return false;
  value->Set(entries_[index].text.Get());
  return true;
}

int32_t AAX_CChunkDataParser::GetChunkDataSize() const {
  int64_t size = sizeof kMarker;
  for (const auto& entry : entries_) {
    if (TagOf(entry.type) == nullptr) continue;  // read with an unknown tag: never written back
    size += Align4(2 + entry.name.Length() + 1) + ValueSize(entry);
  }
  return static_cast<int32_t>(size);
}

Result AAX_CChunkDataParser::GetChunkData(ChunkHeader* chunk) const {
  // Written in place without allocating, so nothing here can raise an exception.
  const int32_t size = GetChunkDataSize();
  chunk->size = size;
  uint8_t* data = chunk->Data();
  std::memset(data, 0, size);
  std::memcpy(data, kMarker, sizeof kMarker);
  int64_t position = sizeof kMarker;
  for (const auto& entry : entries_) {
    const char* tag = TagOf(entry.type);
    if (tag == nullptr) continue;
    std::memcpy(data + position, tag, 2);
    std::memcpy(data + position + 2, entry.name.Get(), entry.name.Length());
    position = Align4(position + 2 + entry.name.Length() + 1);
    switch (entry.type) {
      case DataValue::kDouble: WriteBigEndian(data + position, entry.value, 8); break;
      case DataValue::kShort: WriteBigEndian(data + position, entry.value & 0xFFFF, 2); break;
      case DataValue::kString: std::memcpy(data + position, entry.text.Get(), entry.text.Length()); break;
      default: WriteBigEndian(data + position, entry.value & 0xFFFFFFFF, 4); break;
    }
    position += ValueSize(entry);
  }
  return kSuccess;
}

bool AAX_CChunkDataParser::LoadChunk(const ChunkHeader* chunk) {
  Clear();
  if (chunk == nullptr) return false;
  version_ = chunk->version;
  if (Read(chunk->Data(), chunk->size)) return true;
  entries_.clear();
  return false;
}

bool AAX_CChunkDataParser::Read(const uint8_t* data, int64_t size) {
  if (size < static_cast<int64_t>(sizeof kMarker) || std::memcmp(data, kMarker, sizeof kMarker) != 0) return false;
  int64_t position = sizeof kMarker;
  while (position < size) {
    // The tag and name, with their zero byte inside the area.
    const uint8_t* start = data + position;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, std::min(kMaxTagAndName, size - position)));
    if (zero == nullptr) return false;
    const int64_t length = zero - start;
    DataValue entry;
    if (length > 2) entry.name = AAX_CString(std::string(reinterpret_cast<const char*>(start) + 2, length - 2));
    const int64_t value = Align4(position + length + 1);
    auto fits = [&](int64_t bytes) { return value + bytes <= size; };
    switch (start[0]) {
      case 'd':
        if (!fits(8)) return false;
        entry.type = DataValue::kDouble;
        entry.value = ReadBigEndian(data + value, 8);
        position = value + 8;
        break;
      case 'f':
      case 'l':
        if (!fits(4)) return false;
        entry.type = start[0] == 'f' ? DataValue::kFloat : DataValue::kInt32;
        entry.value = ReadBigEndian(data + value, 4);
        if (entry.type == DataValue::kInt32) {
          entry.value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(entry.value)));
        }
        position = value + 4;
        break;
      case 's':
        if (!fits(4)) return false;
        entry.type = DataValue::kShort;
        entry.value = ReadBigEndian(data + value, 2);
        position = value + 4;
        break;
      case 'r': {
        if (value >= size) return false;
        const auto* end = static_cast<const uint8_t*>(std::memchr(data + value, 0, size - value));
        if (end == nullptr) return false;
        entry.type = DataValue::kString;
        entry.text = AAX_CString(std::string(reinterpret_cast<const char*>(data + value), end - (data + value)));
        position = Align4(end - data + 1);
        break;
      }
      default:
        entry.type = DataValue::kUnknown;
        position = value;
        break;
    }
    entries_.push_back(std::move(entry));
  }
  return true;
}

}  // namespace Kestrune::Aax
