#include "platform/cef/messagewire.h"

#include <cstring>

namespace Platform::Cef {
namespace {

constexpr size_t kHeaderSize = 5;  // length and kind

// Counts the bytes a message takes.
struct CCounter {
  void Append(const uint8_t*, size_t size) { length += size; }
  size_t length = 0;
};

struct CBuffer {
  void Append(const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }
  std::vector<uint8_t> bytes;
};

// Writes values; false when they nest deeper or are more than the limits.
template <class Sink>
class CWriter {
 public:
  explicit CWriter(Sink& sink) : sink_(sink) {}

  template <class T>
  void Put(T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the machines are little-endian
    sink_.Append(bytes, sizeof(T));
  }

  void String(const CefString& text) {
    Put(static_cast<uint32_t>(text.length()));
    for (char16_t unit : text.ToString16()) Put(static_cast<uint16_t>(unit));
  }

  bool List(const CefRefPtr<CefListValue>& list, size_t depth) {
    if (depth > kMaxValueDepth) return false;
    Put(static_cast<uint32_t>(list->GetSize()));
    for (size_t i = 0; i < list->GetSize(); ++i)
      if (!Entry(list, i, depth)) return false;
    return true;
  }

  bool Dictionary(const CefRefPtr<CefDictionaryValue>& dictionary, size_t depth) {
    if (depth > kMaxValueDepth) return false;
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    Put(static_cast<uint32_t>(keys.size()));
    for (const CefString& key : keys) {
      String(key);
      if (!Entry(dictionary, key, depth)) return false;
    }
    return true;
  }

 private:
  template <class Container, class Key>
  bool Entry(const Container& container, const Key& key, size_t depth) {
    if (++values_ > kMaxValueCount) return false;
    const CefValueType type = container->GetType(key);
    Put(static_cast<uint8_t>(type));
    switch (type) {
      case VTYPE_BOOL: Put(static_cast<uint8_t>(container->GetBool(key))); return true;
      case VTYPE_INT: Put(static_cast<int32_t>(container->GetInt(key))); return true;
      case VTYPE_DOUBLE: Put(container->GetDouble(key)); return true;
      case VTYPE_STRING: String(container->GetString(key)); return true;
      case VTYPE_BINARY: {
        CefRefPtr<CefBinaryValue> binary = container->GetBinary(key);
        Put(static_cast<uint32_t>(binary->GetSize()));
        sink_.Append(static_cast<const uint8_t*>(binary->GetRawData()), binary->GetSize());
        return true;
      }
      case VTYPE_DICTIONARY: return Dictionary(container->GetDictionary(key), depth + 1);
      case VTYPE_LIST: return List(container->GetList(key), depth + 1);
      default: return true;
    }
  }

  Sink& sink_;
  size_t values_ = 0;
};

template <class Sink>
bool WriteMessage(Sink& sink, int browserId, const CefRefPtr<CefProcessMessage>& message) {
  CWriter<Sink> writer(sink);
  writer.Put(static_cast<int32_t>(browserId));
  writer.String(message->GetName());
  return writer.List(message->GetArgumentList(), 1);
}

// Reads values. Every count is checked against the bytes left before anything is made for it.
class CReader {
 public:
  CReader(const uint8_t* data, size_t size) : data_(data), left_(size) {}

  template <class T>
  bool Get(T& value) {
    if (left_ < sizeof(T)) return false;
    std::memcpy(&value, data_, sizeof(T));
    data_ += sizeof(T);
    left_ -= sizeof(T);
    return true;
  }

  bool String(CefString& text) {
    uint32_t count;
    if (!Get(count) || count > left_ / 2) return false;
    std::u16string units(count, u'\0');
    for (char16_t& unit : units) {
      uint16_t value = 0;
      Get(value);
      unit = static_cast<char16_t>(value);
    }
    text = CefString(std::move(units));
    return true;
  }

  // Fills the empty, writable `list` with the entries that follow.
  bool List(const CefRefPtr<CefListValue>& list, size_t depth) {
    uint32_t count;
    if (depth > kMaxValueDepth || !Get(count) || count > left_) return false;  // an entry takes a byte at least
    for (uint32_t i = 0; i < count; ++i)
      if (!Entry(list, static_cast<size_t>(i), depth)) return false;
    return true;
  }

  bool Dictionary(const CefRefPtr<CefDictionaryValue>& dictionary, size_t depth) {
    uint32_t count;
    if (depth > kMaxValueDepth || !Get(count) || count > left_ / 5) return false;  // key length and type at least
    for (uint32_t i = 0; i < count; ++i) {
      CefString key;
      if (!String(key) || !Entry(dictionary, key, depth)) return false;
    }
    return true;
  }

  bool AtEnd() const { return left_ == 0; }

 private:
  template <class Container, class Key>
  bool Entry(const Container& container, const Key& key, size_t depth) {
    uint8_t type;
    if (++values_ > kMaxValueCount || !Get(type)) return false;
    switch (type) {
      case VTYPE_NULL: return container->SetNull(key);
      case VTYPE_BOOL: {
        uint8_t value;
        return Get(value) && value <= 1 && container->SetBool(key, value == 1);
      }
      case VTYPE_INT: {
        int32_t value;
        return Get(value) && container->SetInt(key, value);
      }
      case VTYPE_DOUBLE: {
        double value;
        return Get(value) && container->SetDouble(key, value);
      }
      case VTYPE_STRING: {
        CefString text;
        return String(text) && container->SetString(key, text);
      }
      case VTYPE_BINARY: {
        uint32_t count;
        if (!Get(count) || count > left_) return false;
        CefRefPtr<CefBinaryValue> value = CefBinaryValue::Create(data_, count);
        data_ += count;
        left_ -= count;
        return container->SetBinary(key, value);
      }
      // The empty child is stored first and filled in place, so nothing is copied.
      case VTYPE_DICTIONARY:
        return container->SetDictionary(key, CefDictionaryValue::Create()) &&
               Dictionary(container->GetDictionary(key), depth + 1);
      case VTYPE_LIST:
        return container->SetList(key, CefListValue::Create()) && List(container->GetList(key), depth + 1);
      default: return false;
    }
  }

  const uint8_t* data_;
  size_t left_;
  size_t values_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> EncodeProcessMessageFrame(int browserId, CefRefPtr<CefProcessMessage> message) {
  if (!message) return std::nullopt;
  CCounter counter;
  if (!WriteMessage(counter, browserId, message) || counter.length + 1 > kMaxFrameLength) return std::nullopt;
  CBuffer buffer;
  buffer.bytes.reserve(kHeaderSize + counter.length);
  CWriter<CBuffer> header(buffer);
  header.Put(static_cast<uint32_t>(counter.length + 1));
  header.Put(static_cast<uint8_t>(FrameKind::ProcessMessage));
  WriteMessage(buffer, browserId, message);
  return std::move(buffer.bytes);
}

std::optional<CDeliveredMessage> DecodeProcessMessage(const uint8_t* payload, size_t size) {
  CReader reader(payload, size);
  int32_t browserId;
  CefString name;
  CefRefPtr<CefListValue> arguments = CefListValue::Create();
  if (!reader.Get(browserId) || !reader.String(name) || !reader.List(arguments, 1) || !reader.AtEnd())
    return std::nullopt;
  return CDeliveredMessage{browserId, CefProcessMessage::CreateDelivered(name, arguments)};
}

bool CFrameReader::Feed(const uint8_t* data, size_t size) {
  if (broken_) return false;
  if (offset_ && offset_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
  CheckNextLength();
  return !broken_;
}

std::optional<CFrameReader::Frame> CFrameReader::Next() {
  if (broken_ || buffer_.size() - offset_ < kHeaderSize) return std::nullopt;
  uint32_t length;
  std::memcpy(&length, buffer_.data() + offset_, 4);
  if (buffer_.size() - offset_ - 4 < length) return std::nullopt;
  const uint8_t* start = buffer_.data() + offset_ + kHeaderSize;
  Frame frame{buffer_[offset_ + 4], std::vector<uint8_t>(start, start + length - 1)};
  offset_ += 4 + length;
  CheckNextLength();
  return frame;
}

void CFrameReader::CheckNextLength() {
  if (buffer_.size() - offset_ < 4) return;
  uint32_t length;
  std::memcpy(&length, buffer_.data() + offset_, 4);
  if (length != 0 && length <= kMaxFrameLength) return;
  broken_ = true;
  buffer_ = {};
  offset_ = 0;
}

}  // namespace Platform::Cef
