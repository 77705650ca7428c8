/*
 * Implements DirectSound enumeration and object creation over the simulated machine's endpoints.
 * Both the render and the capture entry points go through shared helpers, Enumerate and Create,
 * which differ by flow, fault point and object type. These helpers check faults and write the
 * journal themselves instead of using SimulatedCall, as enumeration has to release the machine's
 * lock before it runs the caller's callback. The created objects copy what they need from the
 * endpoint and keep no link to it. Static initialisation registers the functions as the exports of
 * dsound.dll.
 */
#include "platform/coreaudio/dsound.h"

#include <array>
#include <cstring>

#include "platform/com/comobject.h"
#include "platform/coreaudio/comcall.h"
#include "platform/sim/machine.h"
#include "platform/win32/library.h"

namespace Platform {

namespace {

// The capture rates of the WAVE_FORMAT_ capability bits, four bits each: mono 8, stereo 8, mono 16, stereo 16.
constexpr std::array<uint32_t, 5> kCaptureRates{11025, 22050, 44100, 48000, 96000};

// Holds copies, so the GUID and the text pointers given to the callback stay valid after the
// machine's lock is released.
struct DirectSoundEntry {
  GUID guid;
  std::wstring description;
  std::wstring module;
};

// The endpoint of a DirectSound GUID: null means the default of the flow (role eMultimedia).
std::shared_ptr<Sim::Endpoint> FindDirectSoundEndpoint(Sim::Machine& machine, EDataFlow flow, LPCGUID guid) {
  // GUID_NULL counts as null here, so both forms select the default.
  if (!guid || *guid == GUID_NULL) return machine.Default(flow, eMultimedia);
  // The flow must match too, so a render endpoint's GUID finds nothing when a capture object is
  // asked for.
  for (auto& e : machine.Endpoints())
    if (e->flow == flow && e->IsActive() && e->directSoundGuid == *guid) return e;
  return nullptr;
}

// Passes the primary entry first, with a null GUID and an empty module, then one entry per active
// endpoint of the flow. The primary entry comes even when there is no active endpoint.
HRESULT Enumerate(EDataFlow flow, const char* point, const wchar_t* primary, LPDSENUMCALLBACKW callback, LPVOID context) {
  auto machine = Sim::Machine::Current();
  if (auto fault = Sim::Faults::Check(point); fault && fault->kind == Sim::FaultEffect::ReturnCode)
    return static_cast<HRESULT>(fault->code);
  if (!callback) return DSERR_INVALIDPARAM;
  std::vector<DirectSoundEntry> entries;
  {
    auto lock = machine->Hold();
    for (auto& e : machine->Endpoints())
      if (e->flow == flow && e->IsActive()) entries.push_back({e->directSoundGuid, e->friendlyName, e->id});
  }
  // The count leaves out the primary entry, so two active endpoints are journalled as "2" though
  // the callback can run three times.
  machine->GetJournal().Record(point, "", "", std::to_string(entries.size()));
  // Called without the machine's lock: the callback is the caller's code.
  if (!callback(nullptr, primary, L"", context)) return S_OK;
  // A false return from the callback ends the enumeration early, which still counts as success.
  for (auto& entry : entries)
    if (!callback(&entry.guid, entry.description.c_str(), entry.module.c_str(), context)) break;
  return S_OK;
}

// The capture formats of an endpoint as DSCCAPS bits: its list of formats, else its device format's rate
// in 8 and 16 bits, mono, and stereo when it has two channels or more.
DWORD CaptureFormatBits(const Sim::Endpoint& endpoint) {
  std::vector<Sim::Format> formats = endpoint.formats;
  // A stereo 48000 Hz device format yields four formats here, which become bits 12 to 15 (0xF000);
  // a mono one yields two, 0x5000.
  if (formats.empty()) {
    const auto& f = endpoint.deviceFormat;
    for (uint16_t channels = 1; channels <= std::min<uint16_t>(f.channels, 2); ++channels)
      for (uint16_t bits : {8, 16}) formats.push_back(Sim::Format::Pcm(f.rate, channels, bits));
  }
  DWORD bits = 0;
  for (const auto& f : formats) {
    // The capability bits can express just mono or stereo PCM in 8 or 16 bits, so other formats
    // add nothing.
    if (f.isFloat || f.channels < 1 || f.channels > 2 || (f.validBits != 8 && f.validBits != 16)) continue;
    // 44100 Hz, 16 bits, stereo has r = 2, so the bit is 2 * 4 + 2 + 1 = 11, or 0x800. A rate that
    // is not in the table sets no bit.
    for (size_t r = 0; r < kCaptureRates.size(); ++r)
      if (kCaptureRates[r] == f.rate) bits |= 1u << (r * 4 + (f.validBits == 16 ? 2 : 0) + (f.channels == 2 ? 1 : 0));
  }
  return bits;
}

class CDirectSound final : public Sim::ComObject<IDirectSound> {
 public:
  explicit CDirectSound(const Sim::Endpoint& endpoint) : ComObject("IDirectSound", endpoint.name) {}
  HRESULT GetCaps(DSCAPS* caps) override {
    // The caller must fill in dwSize beforehand; any other size is refused and the structure stays
    // untouched.
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    std::memset(caps, 0, sizeof(DSCAPS));
    // The memset cleared the size along with the rest, so it is written again.
    caps->dwSize = sizeof(DSCAPS);
    caps->dwMinSecondarySampleRate = 100;
    caps->dwMaxSecondarySampleRate = 200000;
    caps->dwPrimaryBuffers = 1;
    return S_OK;
  }
};

class CDirectSoundCapture final : public Sim::ComObject<IDirectSoundCapture> {
 public:
  // Formats and channel count are worked out once, at creation, so later changes to the endpoint
  // do not show in GetCaps.
  explicit CDirectSoundCapture(const Sim::Endpoint& endpoint)
      : ComObject("IDirectSoundCapture", endpoint.name),
        formats_(CaptureFormatBits(endpoint)),
        channels_(endpoint.deviceFormat.channels) {}
  HRESULT GetCaps(DSCCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSCCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = 0;
    caps->dwFormats = formats_;
    // This is the device format's full channel count, which may exceed the two channels that the
    // format bits cover.
    caps->dwChannels = channels_;
    return S_OK;
  }

 private:
  const DWORD formats_;
  const DWORD channels_;
};

// Clears the result, then checks faults, then refuses aggregation, so a fault's code wins over
// CLASS_E_NOAGGREGATION. Without a matching endpoint the caller gets DSERR_NODRIVER and a null
// object.
template <class Object, class Interface>
HRESULT Create(EDataFlow flow, const char* point, LPCGUID guid, Interface** object, IUnknown* outer) {
  if (!object) return DSERR_INVALIDPARAM;
  *object = nullptr;
  auto machine = Sim::Machine::Current();
  const std::string text = guid ? WideToUtf8Text(GuidText(*guid)) : std::string("null");
  if (auto fault = Sim::Faults::Check(point, {text}); fault && fault->kind == Sim::FaultEffect::ReturnCode)
    return static_cast<HRESULT>(fault->code);
  if (outer) return CLASS_E_NOAGGREGATION;
  // Held to the end of the function, as the constructor of the new object still reads the
  // endpoint.
  auto lock = machine->Hold();
  auto endpoint = FindDirectSoundEndpoint(*machine, flow, guid);
  const HRESULT hr = endpoint ? S_OK : DSERR_NODRIVER;
  machine->GetJournal().Record(point, endpoint ? endpoint->name : "", text, Sim::HResultText(hr));
  if (endpoint) *object = new Object(*endpoint);
  return hr;
}

}  // namespace

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  return Enumerate(eRender, "dsound.DirectSoundEnumerateW", L"Primary Sound Driver", callback, context);
}

HRESULT DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  return Enumerate(eCapture, "dsound.DirectSoundCaptureEnumerateW", L"Primary Sound Capture Driver", callback, context);
}

HRESULT DirectSoundCreate(LPCGUID device, IDirectSound** directSound, IUnknown* outer) {
  return Create<CDirectSound>(eRender, "dsound.DirectSoundCreate", device, directSound, outer);
}

HRESULT DirectSoundCaptureCreate(LPCGUID device, IDirectSoundCapture** capture, IUnknown* outer) {
  return Create<CDirectSoundCapture>(eCapture, "dsound.DirectSoundCaptureCreate", device, capture, outer);
}

}  // namespace Platform

namespace Platform {

namespace {

int RegisterDirectSoundModule() {
  // Each export can be found by ordinal or by name; the casts erase the signatures, so a caller
  // must cast back to the exact type.
  Sim::RegisterModule(L"dsound.dll",
                      {{1, "DirectSoundCreate", reinterpret_cast<FARPROC>(&DirectSoundCreate)},
                       {kDirectSoundEnumerateOrdinal, "DirectSoundEnumerateW", reinterpret_cast<FARPROC>(&DirectSoundEnumerateW)},
                       {6, "DirectSoundCaptureCreate", reinterpret_cast<FARPROC>(&DirectSoundCaptureCreate)},
                       {kDirectSoundCaptureEnumerateOrdinal, "DirectSoundCaptureEnumerateW",
                        reinterpret_cast<FARPROC>(&DirectSoundCaptureEnumerateW)}});
  return 0;
}

const int g_registered = RegisterDirectSoundModule();

}  // namespace

// Reading g_registered, defined just above, makes sure the module is registered before this name
// gets its value.
const wchar_t* const kDirectSoundModule = (static_cast<void>(g_registered), L"dsound.dll");

}  // namespace Platform
