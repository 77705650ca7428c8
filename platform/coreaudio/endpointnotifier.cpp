/*
 * Turns changes in the simulated machine into IMMNotificationClient callbacks. The machine calls
 * the observer methods, each of which packs its data into a Notification and hands it to Post;
 * Post queues it on the audio service, where Deliver applies faults and Call reaches the clients.
 * The client list is guarded by mutex_, and its entries each hold a use count. Callbacks run
 * outside that mutex.
 */
#include "platform/coreaudio/endpointnotifier.h"

#include <algorithm>

#include "platform/com/guid.h"
#include "platform/coreaudio/comcall.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {

// Post relies on weak_from_this, which needs a notifier owned by a shared pointer, so it must be
// made this way and not on the stack.
std::shared_ptr<CEndpointNotifier> CEndpointNotifier::Create(const std::shared_ptr<Machine>& machine) {
  auto notifier = std::make_shared<CEndpointNotifier>(machine);
  if (machine) machine->AddObserver(notifier);
  return notifier;
}

CEndpointNotifier::CEndpointNotifier(std::weak_ptr<Machine> machine) : machine_(std::move(machine)) {}

CEndpointNotifier::~CEndpointNotifier() {
  for (auto* client : clients_) client->Release();
}

HRESULT CEndpointNotifier::Register(IMMNotificationClient* client) {
  if (!client) return E_POINTER;
  // The count is taken before the client enters the list, so Call cannot meet an entry without
  // one.
  client->AddRef();
  std::lock_guard lock(mutex_);
  clients_.push_back(client);
  return S_OK;
}

HRESULT CEndpointNotifier::Unregister(IMMNotificationClient* client) {
  if (!client) return E_POINTER;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end()) return E_NOTFOUND;
    clients_.erase(it);
  }
  // Done after the mutex is released, because the last Release may run the client's own
  // destructor.
  client->Release();
  return S_OK;
}

std::vector<IMMNotificationClient*> CEndpointNotifier::Clients() const {
  std::lock_guard lock(mutex_);
  return clients_;
}

void CEndpointNotifier::EndpointAdded(Endpoint& endpoint) {
  // The id is copied into the notification because delivery comes later, when the reference to the
  // endpoint may no longer be valid.
  std::wstring id = endpoint.id;
  Post({"OnDeviceAdded", endpoint.name, WideToUtf8Text(id), WideToUtf8Text(id), [id](IMMNotificationClient* c) { c->OnDeviceAdded(id.c_str()); }});
}

void CEndpointNotifier::EndpointRemoved(Endpoint& endpoint) {
  std::wstring id = endpoint.id;
  Post({"OnDeviceRemoved", endpoint.name, WideToUtf8Text(id), WideToUtf8Text(id), [id](IMMNotificationClient* c) { c->OnDeviceRemoved(id.c_str()); }});
}

void CEndpointNotifier::StateChanged(Endpoint& endpoint, DWORD) {
  std::wstring id = endpoint.id;
  // Read now, so clients get the state as it was at this change even if it changes again before
  // delivery.
  const DWORD state = endpoint.state;
  Post({"OnDeviceStateChanged", endpoint.name, WideToUtf8Text(id), WideToUtf8Text(id) + " " + std::to_string(state),
        [id, state](IMMNotificationClient* c) { c->OnDeviceStateChanged(id.c_str(), state); }});
}

void CEndpointNotifier::DefaultChanged(EDataFlow flow, ERole role, Endpoint* endpoint) {
  // With no default left, clients get a null id and the journal says "null": losing the render
  // default for eMultimedia reads "0 1 null".
  std::optional<std::wstring> id;
  if (endpoint) id = endpoint->id;
  Post({"OnDefaultDeviceChanged", endpoint ? endpoint->name : std::string(), id ? WideToUtf8Text(*id) : std::string(),
        std::to_string(flow) + " " + std::to_string(role) + " " + (id ? WideToUtf8Text(*id) : std::string("null")),
        [flow, role, id](IMMNotificationClient* c) { c->OnDefaultDeviceChanged(flow, role, id ? id->c_str() : nullptr); }});
}

void CEndpointNotifier::PropertyChanged(Endpoint& endpoint, const PROPERTYKEY& key) {
  std::wstring id = endpoint.id;
  Post({"OnPropertyValueChanged", endpoint.name, WideToUtf8Text(id),
        WideToUtf8Text(id) + " " + WideToUtf8Text(GuidText(key.fmtid)) + "," + std::to_string(key.pid),
        [id, key](IMMNotificationClient* c) { c->OnPropertyValueChanged(id.c_str(), key); }});
}

void CEndpointNotifier::Post(Notification notification) {
  auto machine = machine_.lock();
  if (!machine) return;
  {
    std::lock_guard lock(mutex_);
    // A change that happens while no client is registered is not queued, so a client registered
    // later does not hear of it.
    if (clients_.empty()) return;
  }
  // The queued work holds the notifier weakly; if it is destroyed first, the notification is
  // dropped quietly.
  std::weak_ptr<CEndpointNotifier> weak = weak_from_this();
  machine->GetAudioService().Post([weak, notification = std::move(notification)]() mutable {
    if (auto self = weak.lock()) self->Deliver(std::move(notification));
  });
}

void CEndpointNotifier::Deliver(Notification notification) {
  auto machine = machine_.lock();
  if (!machine) return;
  const std::string point = "coreaudio.IMMNotificationClient." + notification.method;
  // One fault point serves all the callbacks; the targets narrow it down by method name, endpoint
  // name or id.
  const auto fault = Faults::Check("coreaudio.notify", {notification.method, notification.endpoint, notification.id});
  if (fault && fault->kind == FaultEffect::ReturnCode) {
    machine->GetJournal().Record(point, notification.endpoint, notification.arguments, "dropped (fault)");
    return;
  }
  // Holds back one notification at a time. If A is held and B comes next, clients see B and then
  // A, even when B matches a "reorder" fault as well. A dropped B leaves A waiting.
  if (fault && fault->kind == FaultEffect::Alter && fault->alteration == "reorder" && !heldBack_) {
    machine->GetJournal().Record(point, notification.endpoint, notification.arguments, "held back (fault)");
    heldBack_ = std::move(notification);
    return;
  }
  Call(notification);
  if (heldBack_) {
    Notification late = std::move(*heldBack_);
    // Emptied before the call, so the slot is free again while the clients' code runs.
    heldBack_.reset();
    Call(late);
  }
}

void CEndpointNotifier::Call(const Notification& notification) {
  std::vector<IMMNotificationClient*> targets;
  {
    std::lock_guard lock(mutex_);
    targets = clients_;
    // Copied and counted under the mutex, so callbacks may register or unregister clients without
    // blocking on it. A client unregistered after this point still gets this notification and
    // stays alive until its Release below.
    for (auto* client : targets) client->AddRef();
  }
  const std::string point = "coreaudio.IMMNotificationClient." + notification.method;
  for (auto* client : targets) {
    // Journalled once per client and before the callback, so the entry precedes whatever the
    // client's code records.
    if (auto machine = machine_.lock()) machine->GetJournal().Record(point, notification.endpoint, notification.arguments, "");
    notification.call(client);
    client->Release();
  }
}

}  // namespace Platform::Sim
