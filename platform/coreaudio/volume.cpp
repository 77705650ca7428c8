/*
 * Implements endpoint volume control, volume change callbacks and peak metering on top of a
 * simulated endpoint. A volume method goes through Call, which names the call, rejects inactive
 * endpoints and then runs the method's body. Setters copy the endpoint's volume state, alter the
 * copy and hand it to the machine through Change. Levels are stored in dB, and the scalar methods
 * convert on the way in and out. Volume objects of one endpoint share one notifier, which takes a
 * snapshot of the state and posts it to the audio service, so callbacks do not run inside the
 * setter.
 */
#include "platform/coreaudio/volume.h"

#include <algorithm>
#include <cstring>

#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/comcall.h"

namespace Platform::Sim {

// Searches the endpoint's attachments by type and attaches a new notifier just when none is found.
// Search and attach must happen under one hold of the machine's lock, or two callers could both
// find nothing and split the callbacks between two notifiers.
std::shared_ptr<CVolumeNotifier> CVolumeNotifier::Of(Endpoint& endpoint, std::weak_ptr<Machine> machine) {
  for (auto& a : endpoint.Attachments())
    if (auto notifier = std::dynamic_pointer_cast<CVolumeNotifier>(a)) return notifier;
  auto notifier = std::make_shared<CVolumeNotifier>(endpoint, std::move(machine));
  endpoint.Attach(notifier);
  return notifier;
}

CVolumeNotifier::~CVolumeNotifier() {
  // Gives back the use counts of callbacks that were never unregistered.
  for (auto* c : callbacks_) c->Release();
}

HRESULT CVolumeNotifier::Register(IAudioEndpointVolumeCallback* callback) {
  if (!callback) return E_POINTER;
  // Refusing duplicates keeps one use count per callback, so a single Unregister balances it.
  if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) return E_INVALIDARG;
  callback->AddRef();
  callbacks_.push_back(callback);
  return S_OK;
}

HRESULT CVolumeNotifier::Unregister(IAudioEndpointVolumeCallback* callback) {
  auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (!callback || it == callbacks_.end()) return E_NOTFOUND;
  // Erased before Release, because that may destroy the callback and the list must not keep a
  // dangling pointer.
  callbacks_.erase(it);
  callback->Release();
  return S_OK;
}

// Builds the data at the time of the change, so a later change cannot alter what this notification
// reports. Without a machine or callbacks there is nothing to post.
void CVolumeNotifier::VolumeChanged(const GUID& context) {
  auto machine = machine_.lock();
  if (!machine || callbacks_.empty()) return;
  // The notification as it stands now, channel levels as scalars.
  const VolumeState& v = endpoint_.volume;
  const UINT channels = endpoint_.deviceFormat.channels;
  // The structure already contains one channel float, so this leaves one spare. For two channels
  // it is 32 + 8 = 40 bytes, of which 36 are used.
  auto data = std::make_shared<std::vector<BYTE>>(sizeof(AUDIO_VOLUME_NOTIFICATION_DATA) + channels * sizeof(float));
  auto* n = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(data->data());
  n->guidEventContext = context;
  n->bMuted = v.mute ? TRUE : FALSE;
  n->fMasterVolume = v.ToScalar(v.masterDb);
  n->nChannels = channels;
  // The level list may be shorter than the format's channel count; a channel without an entry
  // counts as full volume.
  for (UINT c = 0; c < channels; ++c) n->afChannelVolumes[c] = c < v.channelDb.size() ? v.ToScalar(v.channelDb[c]) : 1.0f;
  // One more use count per callback for the posted work, which releases it after OnNotify. A
  // callback unregistered in between therefore stays alive and still gets this notification.
  for (auto* c : callbacks_) c->AddRef();
  auto targets = callbacks_;
  std::weak_ptr<Machine> weak = machine_;
  const std::string target = endpoint_.name;
  // Captures copies and a weak pointer, not the notifier or the endpoint, so the work does not
  // depend on either still existing when it runs.
  machine->GetAudioService().Post([targets, data, weak, target] {
    for (auto* callback : targets) {
      if (auto m = weak.lock()) m->GetJournal().Record("coreaudio.IAudioEndpointVolumeCallback.OnNotify", target, "", "");
      callback->OnNotify(reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(data->data()));
      callback->Release();
    }
  });
}

// The base class is initialized before the members, so it reads the endpoint's name before the
// pointer is moved from. If the machine is already gone, notifier_ stays null and the registration
// bodies answer E_FAIL.
CVolume::CVolume(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine)
    : ComObject("IAudioEndpointVolume", endpoint->name), endpoint_(std::move(endpoint)), machine_(std::move(machine)) {
  if (auto m = machine_.lock()) {
    auto lock = m->Hold();
    notifier_ = CVolumeNotifier::Of(*endpoint_, machine_);
  }
}

CVolume::~CVolume() = default;

template <class Body>
HRESULT CVolume::Call(const char* method, std::string arguments, Body body) {
  const std::string point = std::string("coreaudio.IAudioEndpointVolume.") + method;
  return SimulatedCall(machine_, point.c_str(), endpoint_.get(), arguments, [&](const FaultEffect*, std::string& out) {
    // Checked before the body, so on an inactive endpoint this error wins over a null pointer or a
    // value out of range.
    if (!endpoint_->IsActive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    return body(out);
  });
}

HRESULT CVolume::Change(const VolumeState& volume, LPCGUID context) {
  auto machine = machine_.lock();
  if (!machine) return E_FAIL;
  // Passes the complete state, not a single field, and replaces a missing event context with
  // GUID_NULL.
  machine->SetVolumeState(*endpoint_, volume, context ? *context : GUID_NULL);
  return S_OK;
}

HRESULT CVolume::RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) {
  return Call("RegisterControlChangeNotify", "", [&](std::string&) { return notifier_ ? notifier_->Register(callback) : E_FAIL; });
}

HRESULT CVolume::UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) {
  return Call("UnregisterControlChangeNotify", "", [&](std::string&) { return notifier_ ? notifier_->Unregister(callback) : E_FAIL; });
}

HRESULT CVolume::SetMasterVolumeLevel(float levelDb, LPCGUID context) {
  return Call("SetMasterVolumeLevel", std::to_string(levelDb), [&](std::string&) {
    VolumeState v = endpoint_->volume;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(levelDb >= v.minDb && levelDb <= v.maxDb)) return E_INVALIDARG;
    v.masterDb = levelDb;
    return Change(v, context);
  });
}

HRESULT CVolume::SetMasterVolumeLevelScalar(float level, LPCGUID context) {
  return Call("SetMasterVolumeLevelScalar", std::to_string(level), [&](std::string&) {
    if (!(level >= 0 && level <= 1)) return E_INVALIDARG;
    VolumeState v = endpoint_->volume;
    // Just the dB value is kept; GetMasterVolumeLevelScalar converts it back.
    v.masterDb = v.ToDb(level);
    return Change(v, context);
  });
}

HRESULT CVolume::GetMasterVolumeLevel(float* levelDb) {
  return Call("GetMasterVolumeLevel", "", [&](std::string& out) {
    if (!levelDb) return E_POINTER;
    *levelDb = endpoint_->volume.masterDb;
    // Hands the result as text to SimulatedCall, besides the value written for the caller.
    out = std::to_string(*levelDb);
    return S_OK;
  });
}

HRESULT CVolume::GetMasterVolumeLevelScalar(float* level) {
  return Call("GetMasterVolumeLevelScalar", "", [&](std::string& out) {
    if (!level) return E_POINTER;
    *level = endpoint_->volume.ToScalar(endpoint_->volume.masterDb);
    out = std::to_string(*level);
    return S_OK;
  });
}

HRESULT CVolume::SetChannelVolumeLevel(UINT channel, float levelDb, LPCGUID context) {
  return Call("SetChannelVolumeLevel", std::to_string(channel) + " " + std::to_string(levelDb), [&](std::string&) {
    VolumeState v = endpoint_->volume;
    if (channel >= endpoint_->deviceFormat.channels || !(levelDb >= v.minDb && levelDb <= v.maxDb)) return E_INVALIDARG;
    // Fits the list to the current format before indexing, filling new entries with 0 dB. With two
    // channels and an empty list, setting channel 1 to -6 gives {0, -6}.
    v.channelDb.resize(endpoint_->deviceFormat.channels, 0.0f);
    v.channelDb[channel] = levelDb;
    return Change(v, context);
  });
}

HRESULT CVolume::SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID context) {
  return Call("SetChannelVolumeLevelScalar", std::to_string(channel) + " " + std::to_string(level), [&](std::string&) {
    VolumeState v = endpoint_->volume;
    if (channel >= endpoint_->deviceFormat.channels || !(level >= 0 && level <= 1)) return E_INVALIDARG;
    v.channelDb.resize(endpoint_->deviceFormat.channels, 0.0f);
    v.channelDb[channel] = v.ToDb(level);
    return Change(v, context);
  });
}

HRESULT CVolume::GetChannelVolumeLevel(UINT channel, float* levelDb) {
  return Call("GetChannelVolumeLevel", std::to_string(channel), [&](std::string&) {
    if (!levelDb) return E_POINTER;
    // The format's channel count decides what is valid, not the list's length; a valid channel
    // without a stored level reads as 0 dB.
    if (channel >= endpoint_->deviceFormat.channels) return E_INVALIDARG;
    const auto& v = endpoint_->volume;
    *levelDb = channel < v.channelDb.size() ? v.channelDb[channel] : 0.0f;
    return S_OK;
  });
}

HRESULT CVolume::GetChannelVolumeLevelScalar(UINT channel, float* level) {
  return Call("GetChannelVolumeLevelScalar", std::to_string(channel), [&](std::string&) {
    if (!level) return E_POINTER;
    if (channel >= endpoint_->deviceFormat.channels) return E_INVALIDARG;
    const auto& v = endpoint_->volume;
    *level = channel < v.channelDb.size() ? v.ToScalar(v.channelDb[channel]) : 1.0f;
    return S_OK;
  });
}

HRESULT CVolume::SetMute(BOOL mute, LPCGUID context) {
  return Call("SetMute", std::to_string(mute), [&](std::string&) {
    VolumeState v = endpoint_->volume;
    // Any non-zero value mutes: 5 is passed on as "5" in the arguments but stored as true, and
    // GetMute then returns TRUE.
    v.mute = mute != FALSE;
    return Change(v, context);
  });
}

HRESULT CVolume::GetMute(BOOL* mute) {
  return Call("GetMute", "", [&](std::string& out) {
    if (!mute) return E_POINTER;
    *mute = endpoint_->volume.mute ? TRUE : FALSE;
    out = std::to_string(*mute);
    return S_OK;
  });
}

HRESULT CVolume::GetVolumeRange(float* minDb, float* maxDb, float* stepDb) {
  return Call("GetVolumeRange", "", [&](std::string&) {
    // All three pointers are required, and none is written when one is missing.
    if (!minDb || !maxDb || !stepDb) return E_POINTER;
    *minDb = endpoint_->volume.minDb;
    *maxDb = endpoint_->volume.maxDb;
    *stepDb = endpoint_->volume.stepDb;
    return S_OK;
  });
}

HRESULT CVolume::GetChannelCount(UINT* count) {
  return Call("GetChannelCount", "", [&](std::string&) {
    if (!count) return E_POINTER;
    *count = endpoint_->deviceFormat.channels;
    return S_OK;
  });
}

CMeter::CMeter(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine)
    : ComObject("IAudioMeterInformation", endpoint->name), endpoint_(std::move(endpoint)), machine_(std::move(machine)) {}

HRESULT CMeter::GetPeakValue(float* peak) {
  return SimulatedCall(machine_, "coreaudio.IAudioMeterInformation.GetPeakValue", endpoint_.get(), "",
                       [&](const FaultEffect*, std::string& out) {
                         // Here the pointer is checked before the endpoint's state, the reverse of
                         // the order in CVolume::Call.
                         if (!peak) return E_POINTER;
                         if (!endpoint_->IsActive()) return AUDCLNT_E_DEVICE_INVALIDATED;
                         // max_element on an empty range returns its end, which must not be
                         // dereferenced, so no peaks reads as silence. Peaks of 0.2 and 0.5 give
                         // 0.5.
                         const auto& p = endpoint_->peaks;
                         *peak = p.empty() ? 0.0f : *std::max_element(p.begin(), p.end());
                         out = std::to_string(*peak);
                         return S_OK;
                       });
}

HRESULT CMeter::GetChannelsPeakValues(UINT32 count, float* peaks) {
  return SimulatedCall(machine_, "coreaudio.IAudioMeterInformation.GetChannelsPeakValues", endpoint_.get(),
                       std::to_string(count), [&](const FaultEffect*, std::string&) {
                         if (!peaks) return E_POINTER;
                         if (!endpoint_->IsActive()) return AUDCLNT_E_DEVICE_INVALIDATED;
                         // The count must equal the channel count exactly; asking for 1 on a
                         // stereo endpoint is refused rather than answered in part.
                         if (count != endpoint_->deviceFormat.channels) return E_INVALIDARG;
                         // Channels without a recorded peak are filled with 0, so the caller's
                         // whole array is written.
                         for (UINT32 c = 0; c < count; ++c) peaks[c] = c < endpoint_->peaks.size() ? endpoint_->peaks[c] : 0.0f;
                         return S_OK;
                       });
}

}  // namespace Platform::Sim
