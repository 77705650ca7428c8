#pragma once

#include <memory>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/coreaudio/audiopolicy.h"
#include "platform/sim/machine.h"

namespace Platform::Sim {

// An audio session of this process on an endpoint: its registered events objects, which hear on
// Sim.AudioService, in registration order, when the session is disconnected (reason 0 for an unplugged,
// disabled or removed endpoint, 2 for a format change, 5 for another process's exclusive use) and when a
// test raises a session event.
class CSession final : public IEndpointAttachment, public std::enable_shared_from_this<CSession> {
 public:
  // The session of (this process, endpoint, guid); GUID_NULL is the process's default session. Under the
  // machine's lock.
  static std::shared_ptr<CSession> Join(Endpoint& endpoint, const GUID& guid, std::weak_ptr<Machine> machine);
  CSession(const GUID& guid, std::weak_ptr<Machine> machine) : guid_(guid), machine_(std::move(machine)) {}
  ~CSession() override;

  const GUID& Guid() const { return guid_; }
  bool IsExpired() const { return expired_; }
  // E_POINTER for null; a second registration of the same object is refused with E_INVALIDARG.
  HRESULT Register(IAudioSessionEvents* events);
  // E_NOTFOUND for an object not registered.
  HRESULT Unregister(IAudioSessionEvents* events);

  void Invalidated(AudioSessionDisconnectReason reason) override;
  void SessionEvent(const std::string& event) override;
  std::string DescribeSession() const override;

 private:
  // Calls `call` on every registered object on Sim.AudioService, holding a use count on each meanwhile.
  void Deliver(const std::string& what, std::function<void(IAudioSessionEvents*)> call);

  const GUID guid_;
  std::weak_ptr<Machine> machine_;
  std::vector<IAudioSessionEvents*> events_;  // each holds a use count
  bool expired_ = false;
};

// IAudioSessionControl over a session.
class CSessionControl final : public ComObject<IAudioSessionControl> {
 public:
  CSessionControl(std::shared_ptr<CSession> session, std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine);
  HRESULT RegisterAudioSessionNotification(IAudioSessionEvents* events) override;
  HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents* events) override;

 private:
  std::shared_ptr<CSession> session_;
  std::shared_ptr<Endpoint> endpoint_;
  std::weak_ptr<Machine> machine_;
};

}  // namespace Platform::Sim
