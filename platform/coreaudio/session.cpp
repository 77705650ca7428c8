/*
 * Keeps the events objects registered on an audio session and calls them when the session is
 * disconnected or a session event is raised. CSession::Join hands out one live session per
 * endpoint and guid, and CSessionControl passes registrations on to it through SimulatedCall. Both
 * kinds of event go through Deliver, which copies the list of objects and posts the calls to the
 * audio service.
 */
#include "platform/coreaudio/session.h"

#include <algorithm>

#include "platform/coreaudio/comcall.h"

namespace Platform::Sim {

// Expired sessions are passed over, so joining with the same guid after a disconnect makes a new
// session with no events objects; the old registrations stay with the old session.
std::shared_ptr<CSession> CSession::Join(Endpoint& endpoint, const GUID& guid, std::weak_ptr<Machine> machine) {
  for (auto& attachment : endpoint.Attachments())
    if (auto session = std::dynamic_pointer_cast<CSession>(attachment); session && session->guid_ == guid && !session->expired_)
      return session;
  auto session = std::make_shared<CSession>(guid, std::move(machine));
  endpoint.Attach(session);
  return session;
}

// Gives back the counts of objects that were never unregistered.
CSession::~CSession() {
  for (auto* events : events_) events->Release();
}

HRESULT CSession::Register(IAudioSessionEvents* events) {
  if (!events) return E_POINTER;
  if (std::find(events_.begin(), events_.end(), events) != events_.end()) return E_INVALIDARG;
  events->AddRef();
  events_.push_back(events);
  return S_OK;
}

HRESULT CSession::Unregister(IAudioSessionEvents* events) {
  auto it = std::find(events_.begin(), events_.end(), events);
  if (!events || it == events_.end()) return E_NOTFOUND;
  events_.erase(it);
  // Released only after the erase, as this may be the last count on the object.
  events->Release();
  return S_OK;
}

void CSession::Deliver(const std::string& what, std::function<void(IAudioSessionEvents*)> call) {
  auto machine = machine_.lock();
  if (!machine || events_.empty()) return;
  // These counts belong to the posted task, which drops each one after its call. An object
  // unregistered before the task runs is therefore still alive when it is called.
  for (auto* events : events_) events->AddRef();
  auto targets = events_;
  // The task holds copies and a weak pointer, so it neither touches the session, which may be gone
  // by then, nor keeps the machine alive.
  std::weak_ptr<Machine> weak = machine_;
  const std::string guid = WideToUtf8Text(GuidText(guid_));
  machine->GetAudioService().Post([targets, call, weak, what, guid] {
    for (auto* events : targets) {
      if (auto m = weak.lock()) m->GetJournal().Record("coreaudio.IAudioSessionEvents." + what, "", guid, "");
      call(events);
      events->Release();
    }
  });
}

void CSession::Invalidated(AudioSessionDisconnectReason reason) {
  if (expired_) return;
  // Set even with nothing registered; it makes later invalidations silent and stops Join from
  // returning this session.
  expired_ = true;
  Deliver("OnSessionDisconnected", [reason](IAudioSessionEvents* e) { e->OnSessionDisconnected(reason); });
}

void CSession::SessionEvent(const std::string& event) {
  // Each with arguments a real session could send; the system's objects must ignore them.
  std::function<void(IAudioSessionEvents*)> call;
  if (event == "OnDisplayNameChanged")
    call = [](IAudioSessionEvents* e) { e->OnDisplayNameChanged(L"Sim", &GUID_NULL); };
  else if (event == "OnIconPathChanged")
    call = [](IAudioSessionEvents* e) { e->OnIconPathChanged(L"", &GUID_NULL); };
  else if (event == "OnSimpleVolumeChanged")
    call = [](IAudioSessionEvents* e) { e->OnSimpleVolumeChanged(0.5f, FALSE, &GUID_NULL); };
  else if (event == "OnChannelVolumeChanged")
    call = [](IAudioSessionEvents* e) {
      float volumes[2] = {0.5f, 0.5f};
      e->OnChannelVolumeChanged(2, volumes, 0, &GUID_NULL);
    };
  else if (event == "OnGroupingParamChanged")
    call = [](IAudioSessionEvents* e) { e->OnGroupingParamChanged(&GUID_NULL, &GUID_NULL); };
  else if (event == "OnStateChanged")
    call = [](IAudioSessionEvents* e) { e->OnStateChanged(AudioSessionStateActive); };
  else
    call = [](IAudioSessionEvents* e) { e->OnSessionDisconnected(DisconnectReasonSessionDisconnected); };
  // expired_ is left as it was, so a disconnect raised here does not stop the session from being
  // joined or from hearing a real one.
  Deliver(event, call);
}

std::string CSession::DescribeSession() const {
  return "session " + WideToUtf8Text(GuidText(guid_)) + " of this process, " + std::to_string(events_.size()) +
         " events objects" + (expired_ ? ", disconnected" : "");
}

// The base is built first and reads endpoint->name while the parameter still holds the endpoint;
// the move comes after.
CSessionControl::CSessionControl(std::shared_ptr<CSession> session, std::shared_ptr<Endpoint> endpoint,
                                 std::weak_ptr<Machine> machine)
    : ComObject("IAudioSessionControl", endpoint->name),
      session_(std::move(session)),
      endpoint_(std::move(endpoint)),
      machine_(std::move(machine)) {}

HRESULT CSessionControl::RegisterAudioSessionNotification(IAudioSessionEvents* events) {
  return SimulatedCall(machine_, "coreaudio.IAudioSessionControl.RegisterAudioSessionNotification", endpoint_.get(), "",
                       [&](const FaultEffect*, std::string&) { return session_->Register(events); });
}

HRESULT CSessionControl::UnregisterAudioSessionNotification(IAudioSessionEvents* events) {
  return SimulatedCall(machine_, "coreaudio.IAudioSessionControl.UnregisterAudioSessionNotification", endpoint_.get(), "",
                       [&](const FaultEffect*, std::string&) { return session_->Unregister(events); });
}

}  // namespace Platform::Sim
