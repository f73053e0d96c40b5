/*
 * Runs the live view channel on top of a channel core. The constructor builds a two-buffer pool, a
 * receiver that reads replies and images into it, and the core, which is given the receiver, the
 * send queue and this agent twice. StartLiveView and WaitUntilLinkUp wait for the receiver's
 * control-ready event, racing the core's link-down event, and turn a failure into a timeout or
 * not-connected error. The notify thread waits on the three receiver events listed by
 * GetNotifyEvents and serves the woken index through ServeNotifyEvent. DeliverPackage holds each
 * image until pending control changes have been passed on.
 */
#include "VrexLiveViewAgent.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexWaitForFirst.h"

#include <utility>

namespace Quon {
namespace Vrex {

namespace {

const std::uint8_t kLiveViewChannel = 5;
const std::uint32_t kPoolBufferCount = 2;
const std::uint32_t kPoolAllocMultiple = 0x400000;
// How long a request waits for a link that is being brought up, as the start does.
const std::uint32_t kLinkUpWaitMs = 1000;

// The notify thread's events, in the order they are served.
enum EnumNotifyEvent : std::uint32_t {
    kNotifyEvent_Capabilities,
    kNotifyEvent_Configuration,
    kNotifyEvent_Control,
};

} // namespace

LiveViewAgent::LiveViewAgent(std::shared_ptr<IAllocator<unsigned char>> allocator, ChannelTransport& transport1,
                             ChannelTransport& transport2)
    : m_pool(std::move(allocator), kPoolBufferCount, kPoolAllocMultiple, L"Vrex ch5 "),
      m_receiver(m_pool, m_sendQueue),
      m_core(kLiveViewChannel, transport1, transport2, L"Vrex ch5 ", m_receiver, m_sendQueue, *this, *this)
{
}

LiveViewAgent::~LiveViewAgent() = default;

void LiveViewAgent::StartLiveView()
{
    static const wchar_t* const kRequest = L"Live view start";
    // The link-down event is the receiver's give-up object, so the wait ends at once when the link
    // drops rather than after the full second.
    if (m_receiver.StartLiveView({m_core.GetLinkDownEvent().get()}))
        return;
    // A failed start is blamed on the link if it is down now, and otherwise on the control thread
    // not becoming ready in time.
    if (m_core.IsLinkDown())
        m_core.ThrowNotConnected(kRequest);
    ThrowLinkNotUpInTime(kRequest);
}

void LiveViewAgent::WaitUntilLinkUp(const wchar_t* request, Platform::BaseWaitObject* giveUp)
{
    Platform::BaseWaitObject* const objects[] = {&m_receiver.GetControlReadyEvent(), m_core.GetLinkDownEvent().get(),
                                                 giveUp};
    // Index 0 is the control-ready event; a timeout throws a timeout error, and the link going
    // down or giveUp firing throws not connected.
    switch (WaitForFirst(objects, 3, kLinkUpWaitMs)) {
    case 0:
        return;
    case kWaitTimedOut:
        ThrowLinkNotUpInTime(request);
    default:
        m_core.ThrowNotConnected(request);
    }
}

void LiveViewAgent::ThrowLinkNotUpInTime(const wchar_t* request)
{
    Universal::LogAndThrowModuleError(
        Universal::ModuleError(Universal::kErrorTimeout, L"Vrex ch5 channels did not come up within a second."),
        L"%ls not sent.", request);
}

void LiveViewAgent::SetErrorCallback(const ErrorHandler& handler)
{
    ErrorDispatcher::SetErrorCallback(handler);
    m_core.SetChannelErrorCallback(handler);
}

void LiveViewAgent::DeliverPackage(ImageReceivePackage& package)
{
    const wchar_t* prefix = m_core.GetPrefix();
    // Clients key their display on the notification that live view runs: it goes first.
    if (!m_core.WaitForNotifyThread(m_receiver.GetControlChangesPassedOnEvent()))
        return;
    // This is read after the wait, so the state checked is one that clients have already been told
    // about.
    if (m_receiver.GetControl() != kLiveViewControl_Running) {
        Universal::LogInfo(L"Live view stopped. Discarding live view image.");
        return;
    }
    if (!package.buffer || package.size == 0) {
        Universal::LogError(L"%lstrying to deliver an empty live view image.", prefix);
        return;
    }
    // The MB figure rounds up: a size of 1,500,000 gives (1,500,000 + 1,048,575) >> 20 = 2.
    Universal::LogInfo(L"%lsdelivering live view image (id=%u, size=%u (%u MB), filename=\"%ls\")", prefix,
                       package.imageId, static_cast<std::uint32_t>(package.size),
                       static_cast<std::uint32_t>((package.size + 0xFFFFF) >> 20), package.fileName.GetString());
    Platform::ScopedLock lock(m_core.GetReceiverLock());
    if (!m_core.CallImageDataReceiver(package))
        Universal::LogError(L"%lsNo image receiver method defined. Live view image discarded!", prefix);
}

Transport::WaitObjectList LiveViewAgent::GetNotifyEvents()
{
    return {&m_receiver.GetCapabilitiesChangeEvent(), &m_receiver.GetConfigurationChangeEvent(),
            &m_receiver.GetControlChangeEvent()};
}

void LiveViewAgent::ServeNotifyEvent(std::uint32_t index)
{
    switch (index) {
    case kNotifyEvent_Capabilities: {
        // The event is reset before the copy, so a change stored during the copy sets it again and
        // is served on the next wake rather than lost.
        m_receiver.GetCapabilitiesChangeEvent().Reset();
        const LiveViewCapabilities capabilities = m_receiver.CopyCapabilities();
        m_core.CallNotifyCallback(kNotify_Capabilities, &capabilities);
        break;
    }
    case kNotifyEvent_Configuration: {
        m_receiver.GetConfigurationChangeEvent().Reset();
        const LiveViewConfiguration configuration = m_receiver.CopyConfiguration();
        m_core.CallNotifyCallback(kNotify_Configuration, &configuration);
        break;
    }
    case kNotifyEvent_Control: {
        // One change per wake, oldest first; the event stays set while more wait.
        std::uint32_t control;
        if (!m_receiver.PeekControlChange(control))
            break;
        // The control value itself travels in the pointer argument; it is not an address.
        m_core.CallNotifyCallback(kNotify_ControlState, reinterpret_cast<const void*>(std::uintptr_t{control}));
        // The change is popped only after the callback returns, so DeliverPackage keeps waiting
        // until the client has seen it.
        m_receiver.ControlChangePassedOn();
        break;
    }
    default:
        break;
    }
}

} // namespace Vrex
} // namespace Quon
