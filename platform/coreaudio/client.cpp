/*
 * Implements the COM face of a simulated audio stream: the client and the service objects it hands
 * out. Each interface method passes SimulatedCall a fault point name, the endpoint, a text of its
 * arguments and a lambda that does the work, mostly by forwarding to the stream. The lambda can
 * fill a result text and, in two methods, heeds an alteration asked for by a fault. The client and
 * its render, capture and clock services hold the stream by shared_ptr, so a service keeps working
 * on it after the client is released.
 */
#include "platform/coreaudio/client.h"

#include <cstring>

#include "platform/com/cotaskmem.h"
#include "platform/coreaudio/comcall.h"
#include "platform/coreaudio/session.h"

namespace Platform::Sim {
namespace {

std::string Frames(UINT32 frames) { return "frames=" + std::to_string(frames); }

}  // namespace

// The base is initialised before stream_, so endpoint->name is read while endpoint still holds its
// pointer; the move comes after.
CClient::CClient(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine)
    : ComObject("IAudioClient", endpoint->name),
      stream_(std::make_shared<CEndpointStream>(std::move(endpoint), std::move(machine))) {}

HRESULT CClient::Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                            const WAVEFORMATEX* format, LPCGUID session) {
  // Parsed just for the argument text, where a format that can't be read shows as "?". The stream
  // receives the caller's own pointer and judges it itself.
  const auto f = Format::FromWaveFormat(format);
  const std::string args = "mode=" + std::to_string(mode) + " flags=" + HResultText(static_cast<HRESULT>(flags)) +
                           " duration=" + std::to_string(duration) + " periodicity=" + std::to_string(periodicity) +
                           " format=" + (f ? f->Text() : std::string("?"));
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.Initialize", stream_->GetEndpoint().get(), args,
                       [&](const FaultEffect*, std::string&) {
                         // A null session is passed on as GUID_NULL, so the stream takes a plain
                         // value and needs no null check.
                         return stream_->Initialize(mode, flags, duration, periodicity, format, session ? *session : GUID_NULL);
                       });
}

HRESULT CClient::GetBufferSize(UINT32* frames) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.GetBufferSize", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string& out) {
                         const HRESULT hr = stream_->GetBufferSize(frames);
                         // The out-parameter is read only after success, since a failed call may
                         // not have written it.
                         if (SUCCEEDED(hr)) out = std::to_string(*frames);
                         return hr;
                       });
}

HRESULT CClient::GetCurrentPadding(UINT32* frames) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.GetCurrentPadding", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string& out) {
                         const HRESULT hr = stream_->GetCurrentPadding(frames);
                         // Guarded in the same way as in GetBufferSize: without a success there is
                         // no value to report.
                         if (SUCCEEDED(hr)) out = std::to_string(*frames);
                         return hr;
                       });
}

HRESULT CClient::GetMixFormat(WAVEFORMATEX** format) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.GetMixFormat", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect* altered, std::string& out) {
                         // Checked before the slot is cleared. From then on, any failure leaves
                         // the caller with a null pointer rather than an old one.
                         if (!format) return E_POINTER;
                         *format = nullptr;
                         // Needs no initialised stream, but it does need the device: a stream
                         // already invalidated and an endpoint that is no longer active get the
                         // same answer.
                         if (stream_->IsInvalidated() || !stream_->GetEndpoint()->IsActive())
                           return AUDCLNT_E_DEVICE_INVALIDATED;
                         // The slot is already null here, so returning S_OK gives the caller a
                         // success without a format.
                         if (altered && altered->alteration == "null format") return S_OK;
                         const WAVEFORMATEXTENSIBLE mix = stream_->GetEndpoint()->MixFormat().ToWaveFormatExtensible();
                         // The block passes to the caller, who frees it with CoTaskMemFree. It has
                         // to come from the COM allocator for that to work.
                         void* block = CoTaskMemAllocFor(sizeof mix, "IAudioClient::GetMixFormat");
                         if (!block) return E_OUTOFMEMORY;
                         // Copies the whole extensible structure. It begins with a WAVEFORMATEX,
                         // which is why the block can be returned as that type.
                         std::memcpy(block, &mix, sizeof mix);
                         *format = static_cast<WAVEFORMATEX*>(block);
                         out = stream_->GetEndpoint()->MixFormat().Text();
                         return S_OK;
                       });
}

HRESULT CClient::GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.GetDevicePeriod", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string& out) {
                         // Either pointer may be null on its own; asking for neither is the error.
                         if (!defaultPeriod && !minimumPeriod) return E_POINTER;
                         if (stream_->IsInvalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
                         const auto& e = *stream_->GetEndpoint();
                         if (defaultPeriod) *defaultPeriod = e.period;
                         if (minimumPeriod) *minimumPeriod = e.minimumPeriod;
                         // Reports both periods, even when the caller asked for one.
                         out = std::to_string(e.period) + " " + std::to_string(e.minimumPeriod);
                         return S_OK;
                       });
}

// Start, Stop and Reset add the fault point and nothing else; whether the call is allowed in the
// current state is the stream's decision.
HRESULT CClient::Start() {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.Start", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string&) { return stream_->Start(); });
}

HRESULT CClient::Stop() {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.Stop", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string&) { return stream_->Stop(); });
}

HRESULT CClient::Reset() {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.Reset", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string&) { return stream_->Reset(); });
}

HRESULT CClient::SetEventHandle(HANDLE event) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.SetEventHandle", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string&) { return stream_->SetEventHandle(event); });
}

HRESULT CClient::GetService(REFIID iid, void** service) {
  // The name serves as the argument text. An identifier that matches none is shown as "unknown"
  // and still goes through the simulated call, which ends in E_NOINTERFACE if the stream is
  // usable.
  std::string name = "unknown";
  if (iid == UuidOf<IAudioRenderClient>()) name = "IAudioRenderClient";
  if (iid == UuidOf<IAudioCaptureClient>()) name = "IAudioCaptureClient";
  if (iid == UuidOf<IAudioClock>()) name = "IAudioClock";
  if (iid == UuidOf<IAudioSessionControl>()) name = "IAudioSessionControl";
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClient.GetService", stream_->GetEndpoint().get(), name,
                       [&](const FaultEffect*, std::string&) -> HRESULT {
                         if (!service) return E_POINTER;
                         *service = nullptr;
                         // The order decides which error is seen: a stream that was not
                         // initialised says so even if its device is gone, and both checks come
                         // before the identifier is looked at.
                         if (!stream_->IsInitialized()) return AUDCLNT_E_NOT_INITIALIZED;
                         if (stream_->IsInvalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
                         const EDataFlow flow = stream_->GetEndpoint()->flow;
                         IUnknown* made = nullptr;
                         if (iid == UuidOf<IAudioRenderClient>()) {
                           // Rendering needs a render endpoint and capturing a capture endpoint.
                           // The test comes before the object is made, so a refusal has nothing to
                           // release.
                           if (flow != eRender) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
                           made = static_cast<IAudioRenderClient*>(new CRenderClient(stream_));
                         } else if (iid == UuidOf<IAudioCaptureClient>()) {
                           if (flow != eCapture) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
                           made = static_cast<IAudioCaptureClient*>(new CCaptureClient(stream_));
                         } else if (iid == UuidOf<IAudioClock>()) {
                           // The clock and the session control below are given out for either
                           // direction of flow.
                           made = static_cast<IAudioClock*>(new CClockService(stream_));
                         } else if (iid == UuidOf<IAudioSessionControl>()) {
                           // Built from the session, endpoint and machine instead of the stream
                           // itself.
                           made = static_cast<IAudioSessionControl*>(
                               new CSessionControl(stream_->GetSession(), stream_->GetEndpoint(), stream_->GetMachine()));
                         } else {
                           return E_NOINTERFACE;
                         }
                         // QueryInterface stores the pointer and adds the caller's reference; the
                         // Release that follows gives up the one held since creation. The caller
                         // is left as sole owner, and if the query failed the object would go away
                         // here.
                         const HRESULT hr = made->QueryInterface(iid, service);
                         made->Release();
                         return hr;
                       });
}

// As in CClient, the name is read for the base before the stream pointer is moved into the member.
CRenderClient::CRenderClient(std::shared_ptr<CEndpointStream> stream)
    : ComObject("IAudioRenderClient", stream->GetEndpoint()->name), stream_(std::move(stream)) {}

HRESULT CRenderClient::GetBuffer(UINT32 frames, BYTE** data) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioRenderClient.GetBuffer", stream_->GetEndpoint().get(),
                       Frames(frames), [&](const FaultEffect*, std::string&) { return stream_->GetRenderBuffer(frames, data); });
}

HRESULT CRenderClient::ReleaseBuffer(UINT32 frames, DWORD flags) {
  // Flags appear in decimal, so releasing 480 frames as silent reads "frames=480 flags=2".
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioRenderClient.ReleaseBuffer", stream_->GetEndpoint().get(),
                       Frames(frames) + " flags=" + std::to_string(flags),
                       [&](const FaultEffect*, std::string&) { return stream_->ReleaseRenderBuffer(frames, flags); });
}

CCaptureClient::CCaptureClient(std::shared_ptr<CEndpointStream> stream)
    : ComObject("IAudioCaptureClient", stream->GetEndpoint()->name), stream_(std::move(stream)) {}

HRESULT CCaptureClient::GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* qpcPosition) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioCaptureClient.GetBuffer", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string& out) {
                         // The stream always gets real variables for the two positions, which
                         // makes both optional for the caller. They start at 0, so that is what
                         // the caller sees if the stream sets nothing.
                         UINT64 device = 0, qpc = 0;
                         const HRESULT hr = stream_->GetCaptureBuffer(data, frames, flags, &device, &qpc);
                         if (devicePosition) *devicePosition = device;
                         if (qpcPosition) *qpcPosition = qpc;
                         // Compares with S_OK rather than using SUCCEEDED, because
                         // AUDCLNT_S_BUFFER_EMPTY also counts as success but brings no packet to
                         // describe. A packet reads like "frames=480 flags=0 position=960".
                         if (hr == S_OK)
                           out = Frames(*frames) + " flags=" + std::to_string(*flags) + " position=" + std::to_string(device);
                         return hr;
                       });
}

HRESULT CCaptureClient::ReleaseBuffer(UINT32 frames) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioCaptureClient.ReleaseBuffer", stream_->GetEndpoint().get(),
                       Frames(frames), [&](const FaultEffect*, std::string&) { return stream_->ReleaseCaptureBuffer(frames); });
}

HRESULT CCaptureClient::GetNextPacketSize(UINT32* frames) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioCaptureClient.GetNextPacketSize",
                       stream_->GetEndpoint().get(), "", [&](const FaultEffect*, std::string& out) {
                         const HRESULT hr = stream_->GetNextPacketSize(frames);
                         // Zero frames is a valid result and is reported as "0".
                         if (SUCCEEDED(hr)) out = std::to_string(*frames);
                         return hr;
                       });
}

CClockService::CClockService(std::shared_ptr<CEndpointStream> stream)
    : ComObject("IAudioClock", stream->GetEndpoint()->name), stream_(std::move(stream)) {}

HRESULT CClockService::GetFrequency(UINT64* frequency) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClock.GetFrequency", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect*, std::string& out) {
                         if (!frequency) return E_POINTER;
                         // Unlike GetService, this has no check for initialisation: a clock is
                         // handed out only once the stream is initialised.
                         if (stream_->IsInvalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
                         *frequency = stream_->ClockFrequency();
                         out = std::to_string(*frequency);
                         return S_OK;
                       });
}

HRESULT CClockService::GetPosition(UINT64* position, UINT64* qpcPosition) {
  return SimulatedCall(stream_->GetMachine(), "coreaudio.IAudioClock.GetPosition", stream_->GetEndpoint().get(), "",
                       [&](const FaultEffect* altered, std::string& out) {
                         // The alteration is passed into the stream instead of overwriting the
                         // result here, so the stream's own handling still runs. With no fault,
                         // altered is null and zero is false.
                         const bool zero = altered && altered->alteration == "position 0";
                         const HRESULT hr = stream_->GetPosition(position, qpcPosition, zero);
                         if (SUCCEEDED(hr)) out = std::to_string(*position);
                         return hr;
                       });
}

}  // namespace Platform::Sim
