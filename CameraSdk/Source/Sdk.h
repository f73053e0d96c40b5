#pragma once
// Sdk: the one SDK instance of the process, behind the C-style core. It holds the registered
// object factory (not owned until the SDK closes), the listeners' notification queues, the
// notification list and the camera transport (owned).
//
// States: not created -> open -> closing -> destroyed; nothing goes back, so the SDK cannot be
// opened twice in a process. Core calls hold the instance by shared ownership for their whole
// run, so the close never deletes it under a call still in flight: the last holder does.

#include "NotificationList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class CameraTransportInterface;
class NotificationQueue;

namespace Quon {
namespace CameraSdkC {
class ObjectFactory;
}
} // namespace Quon

class Sdk {
public:
    using TransportMaker = std::function<std::unique_ptr<CameraTransportInterface>()>;
    using ListenerMap = std::map<std::uint32_t, std::shared_ptr<NotificationQueue>>;

    // How the Sdk gets its camera transport; takes effect for an Sdk created afterwards. The
    // library's own transport is the default; tests put a fake one in its place.
    static void SetTransportMaker(TransportMaker maker);

    // Creates the instance and starts its transport, unless an instance exists or the SDK is
    // closing or closed; true only when it created it now. The instance becomes visible only
    // once its transport runs; a concurrent call waits for that. Throws std::exception when
    // the transport cannot be made or does not start (it is closed again then); no instance
    // exists afterwards and a later call tries again.
    // The transport is made and started without the instance lock held, so it may look up the
    // instance meanwhile (and finds none); it must not create one itself.
    static bool CreateInstance();
    // The instance, or null: after the close and, unless ignoreClosing, while closing (both
    // recorded as error -3), and before the SDK was opened (recorded as error -3 too).
    static std::shared_ptr<Sdk> GetInstance(bool ignoreClosing);
    static bool IsClosingOrDestroyed();
    // True when this call marked the SDK as closing, false when it was already.
    static bool MarkClosing();
    // Marks the SDK destroyed and lets go of the instance; it is deleted with its last holder.
    static void Destroy();

    Sdk(const Sdk&) = delete;
    Sdk& operator=(const Sdk&) = delete;
    virtual ~Sdk();

    // Shuts every listener's queue down (ending its waits for good) and empties the map.
    void RemoveAndWakeAllListeners();
    // Ends the registered factory and forgets it.
    void TerminateFactory();
    // Replaces the registered factory without ending the earlier one.
    void SetFactory(Quon::CameraSdkC::ObjectFactory* factory);
    // Null when none is registered.
    Quon::CameraSdkC::ObjectFactory* GetFactory();

    // Guards the listener map and the next listener id.
    std::recursive_mutex& GetMutex() { return m_mutex; }
    ListenerMap& GetListeners() { return m_listeners; }
    std::uint32_t TakeNextListenerId() { return m_nextListenerId++; }
    Quon::CameraSdkC::NotificationList& GetNotificationList() { return m_notificationList; }
    CameraTransportInterface& GetTransport() { return *m_transport; }

private:
    explicit Sdk(std::unique_ptr<CameraTransportInterface> transport);

    std::recursive_mutex m_mutex;
    std::mutex m_factoryMutex;
    Quon::CameraSdkC::ObjectFactory* m_factory = nullptr;
    std::uint32_t m_nextListenerId = 0;
    ListenerMap m_listeners;
    Quon::CameraSdkC::NotificationList m_notificationList;
    // Declared last so that it goes first: the transport may still post into the list.
    std::unique_ptr<CameraTransportInterface> m_transport;
};
