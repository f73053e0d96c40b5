#pragma once
// The notify thread of a transport device: it waits for the device's disconnect event and then
// calls the device's disconnect callback once. A deliberate close asks the thread to stop before
// it sets the disconnect event, so that only a real loss of the link reaches the callback.
// The notifier owns its thread and a clone of the callback; the event belongs to the device.

#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformThread_Win.h"
#include "VrexTransportDeviceInterface.h"

namespace Quon {
namespace Vrex {
namespace Transport {

class DisconnectNotifier {
public:
    explicit DisconnectNotifier(const wchar_t* threadName);
    ~DisconnectNotifier();
    DisconnectNotifier(const DisconnectNotifier&) = delete;
    DisconnectNotifier& operator=(const DisconnectNotifier&) = delete;

    // Starts the thread watching `disconnectEvent`, without waiting for it to run.
    void Start(Platform::BaseEventCondition& disconnectEvent);
    // Asks the thread to stop without waiting: call before setting the disconnect event on purpose.
    void RequestStop();
    // Stops and ends the thread, logging an error after every 10 s that it does not stop.
    void Stop();
    void SetCallback(const DeviceInterface::DisconnectCallback& callback);

private:
    void Run(Platform::Thread_Win& thread, void* user);

    Platform::Thread_Win m_thread;
    Platform::BaseEventCondition* m_pDisconnectEvent = nullptr;
    Platform::Mutex_Win m_callbackMutex;
    Universal::FunctionPtr0<void> m_callback;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
