#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/sim/machine.h"

namespace Platform::Sim {

// The endpoint notifications of one device enumerator. Machine changes become IMMNotificationClient calls
// on Sim.AudioService, each to every registered client in registration order, the next only when the
// previous has returned; the machine's order of changes is kept. The fault point "coreaudio.notify"
// (targets: the method name, the endpoint's short name or id) drops a notification when it returns a
// code, and with the alteration "reorder" delivers it after the next one instead.
class CEndpointNotifier final : public IMachineObserver, public std::enable_shared_from_this<CEndpointNotifier> {
 public:
  // Made and registered as the machine's observer.
  static std::shared_ptr<CEndpointNotifier> Create(const std::shared_ptr<Machine>& machine);
  explicit CEndpointNotifier(std::weak_ptr<Machine> machine);
  ~CEndpointNotifier() override;
  CEndpointNotifier(const CEndpointNotifier&) = delete;
  CEndpointNotifier& operator=(const CEndpointNotifier&) = delete;

  // Holds a use count until Unregister (or the notifier's end); E_NOTFOUND for a client not registered.
  HRESULT Register(IMMNotificationClient* client);
  HRESULT Unregister(IMMNotificationClient* client);
  std::vector<IMMNotificationClient*> Clients() const;

  void EndpointAdded(Endpoint& endpoint) override;
  void EndpointRemoved(Endpoint& endpoint) override;
  void StateChanged(Endpoint& endpoint, DWORD previous) override;
  void DefaultChanged(EDataFlow flow, ERole role, Endpoint* endpoint) override;
  void PropertyChanged(Endpoint& endpoint, const PROPERTYKEY& key) override;

 private:
  struct Notification {
    std::string method;
    std::string endpoint;  // short name, empty for a null default
    std::string id;        // the endpoint's id in UTF-8, empty for a null default
    std::string arguments;
    std::function<void(IMMNotificationClient*)> call;
  };
  void Post(Notification notification);
  // On Sim.AudioService.
  void Deliver(Notification notification);
  void Call(const Notification& notification);

  std::weak_ptr<Machine> machine_;
  mutable std::mutex mutex_;
  std::vector<IMMNotificationClient*> clients_;  // each holds a use count
  std::optional<Notification> heldBack_;         // Sim.AudioService only
};

}  // namespace Platform::Sim
