/*
 * FakeDeviceScope puts its device behind kPath by replacing the device file opener, and Open gets
 * a handle to that path. Requests land in Control, which checks and journals them, looks for a
 * scripted failure and only then hands over to Set or Get. Tests steer the answers through the
 * device's public fields.
 */
#pragma once

// A scripted virtual audio device behind a device path, answering the private property set and keeping a
// journal of the requests, for the control and reader tests.

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ambivox/audio/windowsambivoxdriver.h"
#include "platform/ks/ks.h"
#include "platform/win32/devicefile.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Audio::Testing {

// What a failing request of the fake answers.
constexpr Platform::DWORD kDeviceError = 31;

struct Request {
  uint32_t id;
  uint32_t flags;
  std::vector<uint8_t> value;  // what a SET carried
  friend bool operator==(const Request&, const Request&) = default;
};

// One scripted answer to a GET of the audio data. The frame count goes into the header as given
// and is not checked against the size of samples.
struct AudioRead {
  uint32_t frames;
  int32_t status;
  std::vector<uint8_t> samples;
  std::optional<uint32_t> returned;  // a reply size other than the header and the samples
};

class FakeVirtualDevice : public Platform::CDeviceFile {
 public:
  Platform::DWORD Control(Platform::DWORD code, const void* in, Platform::DWORD inSize, void* out,
                          Platform::DWORD outSize, Platform::DWORD& returned) override {
    // Held for the whole request, so Set and Get run under it and must not lock it again, as
    // std::mutex is not recursive.
    std::lock_guard lock(mutex);
    returned = 0;
    if (code != Platform::IOCTL_KS_PROPERTY) return Platform::ERROR_INVALID_FUNCTION;
    if (inSize < sizeof(Platform::KSPROPERTY)) return Platform::ERROR_INVALID_PARAMETER;
    Platform::KSPROPERTY property;
    std::memcpy(&property, in, sizeof property);
    const auto* bytes = static_cast<const uint8_t*>(out);
    Request request{property.Id, property.Flags, {}};
    // A SET carries its payload in the output buffer; the property header is read from the input
    // buffer.
    if (property.Flags == Platform::KSPROPERTY_TYPE_SET) request.value.assign(bytes, bytes + outSize);
    // Journaled before the failure lookup, so a scripted failure leaves its request on record,
    // while a wrong code or short header does not.
    journal.push_back(request);
    // The flags are part of the key, so a property can fail on SET and still answer GET. The
    // failure repeats until its entry is removed.
    if (auto failure = failures.find({property.Id, property.Flags}); failure != failures.end()) return failure->second;
    if (property.Flags == Platform::KSPROPERTY_TYPE_SET) return Set(property.Id, bytes, outSize);
    return Get(property.Id, static_cast<uint8_t*>(out), outSize, returned);
  }

  // What the tests script and read; guarded by `mutex` while a reader runs.
  std::mutex mutex;
  std::vector<Request> journal;
  std::map<std::pair<uint32_t, uint32_t>, Platform::DWORD> failures;  // (id, flags) -> error
  // Backs the properties that have no case of their own in Get. An absent id answers
  // ERROR_NOT_FOUND until a SET adds it.
  std::map<uint32_t, uint32_t> values{{Platform::KSPROPERTY_AMBIVOX_ENABLE, 0},
                                      {Platform::KSPROPERTY_AMBIVOX_NAME_MANGLING, 0},
                                      {Platform::KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE, 96000}};
  uint32_t formatIndex = 1;
  Platform::WAVEFORMATEXTENSIBLE format{};
  std::optional<uint32_t> formatReplyBytes;  // a shorter reply to GET 0
  uint8_t cyclicStream = 1;
  Platform::DWORD cyclicReplyBytes = 1;
  // Served from the front, one entry per GET; once it is empty the reply is a header of zeros.
  std::deque<AudioRead> reads;
  uint64_t event = 0;

  std::vector<uint32_t> Ids(uint32_t flags) {
    std::lock_guard lock(mutex);
    std::vector<uint32_t> ids;
    for (const auto& r : journal)
      if (r.flags == flags) ids.push_back(r.id);
    return ids;
  }
  // Wakes a reader as the driver does when audio waits.
  void Signal() { Platform::SetEvent(reinterpret_cast<Platform::HANDLE>(static_cast<uintptr_t>(event))); }

 private:
  Platform::DWORD Set(uint32_t id, const uint8_t* value, Platform::DWORD size) {
    if (id == Platform::KSPROPERTY_AMBIVOX_EVENT_HANDLE) {
      std::memcpy(&event, value, sizeof event);
      return 0;
    }
    // Comes before the 4-byte check because any size but zero is accepted here; the bytes are kept
    // only in the journal.
    if (id == Platform::KSPROPERTY_AMBIVOX_SUPPORTED_FORMATS) return size ? 0 : Platform::ERROR_INVALID_PARAMETER;
    if (size < 4) return Platform::ERROR_INSUFFICIENT_BUFFER;
    uint32_t v;
    std::memcpy(&v, value, 4);
    // With formatIndex 1 an acknowledgement of 1 succeeds and one of 2 is refused; neither is
    // stored in values.
    if (id == Platform::KSPROPERTY_AMBIVOX_FORMAT_ACK) return v == formatIndex ? 0 : Platform::ERROR_INVALID_PARAMETER;
    values[id] = v;
    return 0;
  }
  Platform::DWORD Get(uint32_t id, uint8_t* out, Platform::DWORD size, Platform::DWORD& returned) {
    switch (id) {
      case Platform::KSPROPERTY_AMBIVOX_FORMAT: {
        uint8_t reply[44];
        std::memcpy(reply, &formatIndex, 4);
        std::memcpy(reply + 4, &format, 40);
        // The 4-byte index and the 40-byte format make 44 bytes, the upper limit for
        // formatReplyBytes. A shorter reply still reports success, so only the returned size shows
        // it.
        returned = std::min<Platform::DWORD>(size, formatReplyBytes.value_or(44));
        std::memcpy(out, reply, returned);
        return 0;
      }
      case Platform::KSPROPERTY_AMBIVOX_AUDIO_DATA: {
        if (reads.empty()) {
          const uint32_t header[3] = {0, 0, 0};
          returned = 12;
          std::memcpy(out, header, 12);
          return 0;
        }
        const AudioRead read = reads.front();
        reads.pop_front();
        std::vector<uint8_t> reply(12 + read.samples.size());
        const uint32_t header[3] = {0, read.frames, static_cast<uint32_t>(read.status)};
        std::memcpy(reply.data(), header, 12);
        if (!read.samples.empty()) std::memcpy(reply.data() + 12, read.samples.data(), read.samples.size());
        // Set before the size check, so the caller learns the size even when its buffer is too
        // small. For example, 1920 bytes of samples give 1932 with the 12-byte header, unless the
        // script overrides the number.
        returned = read.returned.value_or(static_cast<Platform::DWORD>(reply.size()));
        if (reply.size() > size) return Platform::ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, reply.data(), std::min<size_t>(reply.size(), size));
        return 0;
      }
      case Platform::KSPROPERTY_AMBIVOX_CYCLIC_STREAM:
        returned = std::min(size, cyclicReplyBytes);
        if (returned) out[0] = cyclicStream;
        return 0;
      default: {
        auto it = values.find(id);
        if (it == values.end()) return Platform::ERROR_NOT_FOUND;
        if (size < 4) return Platform::ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, &it->second, 4);
        returned = 4;
        return 0;
      }
    }
  }
};

// Serves one fake device at a path for the life of the object.
class FakeDeviceScope {
 public:
  FakeDeviceScope() : device(std::make_shared<FakeVirtualDevice>()) {
    // The lambda holds its own reference to the device, so the opener does not depend on this
    // object's members.
    previous_ = Platform::SetDeviceFileOpener([file = device](std::wstring_view path, Platform::DWORD, Platform::DWORD& error)
                                      -> std::shared_ptr<Platform::CDeviceFile> {
      if (path == kPath) return file;
      error = Platform::ERROR_FILE_NOT_FOUND;
      return nullptr;
    });
  }
  // Puts back the opener found at construction, so nested scopes must end in reverse order.
  ~FakeDeviceScope() { Platform::SetDeviceFileOpener(std::move(previous_)); }
  SOpenVirtualDevice Open() const {
    return {"kestrune_VirtualDevice",
            Platform::CreateFileW(kPath, Platform::GENERIC_READ, Platform::FILE_SHARE_READ | Platform::FILE_SHARE_WRITE,
                                  nullptr, Platform::OPEN_EXISTING, Platform::FILE_ATTRIBUTE_NORMAL, nullptr)};
  }
  static constexpr const wchar_t* kPath = L"\\\\?\\root#media#0000#{dda54a40-1e4c-11d1-a050-405705c10000}\\topo";
  std::shared_ptr<FakeVirtualDevice> device;

 private:
  Platform::DeviceFileOpener previous_;
};

}  // namespace Kestrune::Audio::Testing
