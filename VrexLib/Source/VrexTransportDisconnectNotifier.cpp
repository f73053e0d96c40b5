/*
 * Runs one thread per device that waits on its stop event and the device's disconnect event, and
 * calls the disconnect callback only on a disconnect nobody asked for. Start hands over the event
 * to watch. Stop joins the thread, or only signals it when called from that thread itself.
 */
#include "VrexTransportDisconnectNotifier.h"

#include "QuonPlatformScopedLock.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalLogMsg.h"

namespace Quon {
namespace Vrex {
namespace Transport {

namespace {
const std::uint32_t kStopWaitMs = 10000;
}

DisconnectNotifier::DisconnectNotifier(const wchar_t* threadName) : m_thread(threadName) {}

DisconnectNotifier::~DisconnectNotifier()
{
    Stop();
}

// The event must outlive the thread, because Run keeps only its address.
void DisconnectNotifier::Start(Platform::BaseEventCondition& disconnectEvent)
{
    m_pDisconnectEvent = &disconnectEvent;
    const Universal::MemberFunctionObject2<DisconnectNotifier, void, Platform::Thread_Win&, void*> body(
        this, &DisconnectNotifier::Run);
    m_thread.Start(&body, nullptr, 0);
}

void DisconnectNotifier::RequestStop()
{
    m_thread.GetStopEvent().Set();
}

void DisconnectNotifier::Stop()
{
    if (m_thread.IsCurrentThread()) {
        // The callback closes its own device: the thread ends when the callback returns.
        RequestStop();
        return;
    }
    // Each failed wait of kStopWaitMs is logged and retried; Terminate runs only after Stop has
    // reported success.
    while (!m_thread.Stop(kStopWaitMs))
        Universal::LogError(L"Thread '%ls' taking an unexpectedly long time to stop.", m_thread.GetName().GetString());
    m_thread.Terminate();
}

// Stored under m_callbackMutex, which Run holds while invoking, so a replacement waits for a
// running callback.
void DisconnectNotifier::SetCallback(const DeviceInterface::DisconnectCallback& callback)
{
    Platform::ScopedLock lock(m_callbackMutex);
    m_callback = Universal::FunctionPtr0<void>(callback);
}

void DisconnectNotifier::Run(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    Platform::BaseWaitObject* const objects[] = {&thread.GetStopEvent(), m_pDisconnectEvent};
    std::uint32_t index = Platform::kNoWaitIndex;
    // Index 0 is the stop event and index 1 the disconnect event; only the latter leads on.
    Platform::WaitMultiple(&index, 2, objects, false, Platform::kInfiniteTimeout);
    if (index != 1)
        return;
    Platform::ScopedLock lock(m_callbackMutex);
    // A close on purpose sets the stop request before the disconnect event.
    if (!thread.IsStopRequested() && !m_callback.IsEmpty())
        m_callback.Invoke();
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
