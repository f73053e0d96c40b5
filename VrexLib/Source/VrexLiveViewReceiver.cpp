/*
 * Keeps the host's view of the camera's live view state. Capabilities, configuration, control
 * value and time are cached, each with its own lock and events, and refreshed by header-only
 * requests on the send queue. Replies arrive through HandleAgentMessage and update the cache,
 * setting a changed event only when a value really differs; the agent's notify thread serves those
 * events. Control changes also go into a bounded queue that the notify thread drains one at a
 * time, and m_controlChangesPassedOn is set only once that queue is empty. OnLinkUp and
 * OnLinkReset bring requests and the ready state up and down with the link.
 */
#include "VrexLiveViewReceiver.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Quon {
namespace Vrex {

namespace {

// A cached value older than this is refreshed, and a request waits this long for its reply.
const std::uint32_t kReplyWaitMs = 1000;
const std::uint32_t kTimeReplyWaitMs = 100;
const std::uint32_t kControlReadyWaitMs = 1000;
// A camera may flip the control value faster than the notify callback runs; beyond this many
// queued changes the newest one is merged into the last (see QueueControlChange).
const std::size_t kMaxQueuedControlChanges = 16;

// Floats compare by their bits, so that a NaN from the camera does not count as a change each time.
bool Same(float a, float b)
{
    // Comparing bits also makes 0.0 and -0.0 count as different.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool Same(const LiveViewCapabilities& a, const LiveViewCapabilities& b)
{
    return a.flags == b.flags && a.sourceAreaWidth == b.sourceAreaWidth && a.sourceAreaHeight == b.sourceAreaHeight &&
           a.maxDimension == b.maxDimension && Same(a.qualityMin, b.qualityMin) && Same(a.qualityMax, b.qualityMax) &&
           Same(a.lightnessMin, b.lightnessMin) && Same(a.lightnessMax, b.lightnessMax) &&
           a.formatMask == b.formatMask && a.colorMask == b.colorMask;
}

// Everything but the configuration id.
bool SameSettings(const LiveViewConfiguration& a, const LiveViewConfiguration& b)
{
    return a.flags == b.flags && a.cropX == b.cropX && a.cropY == b.cropY && a.cropWidth == b.cropWidth &&
           a.cropHeight == b.cropHeight && a.preferredMaxDimension == b.preferredMaxDimension &&
           Same(a.quality, b.quality) && Same(a.lightness, b.lightness) && a.format == b.format &&
           a.colorMode == b.colorMode && a.noDownsample == b.noDownsample;
}

} // namespace

template <typename T>
void LiveViewReceiver::Cached<T>::NoteReply()
{
    lastReplyTick = Platform::GetTickMilliseconds();
    received.Set();
}

template <typename T>
bool LiveViewReceiver::Cached<T>::IsStale()
{
    // Unsigned tick subtraction keeps the age right across a counter wrap. A value is stale when
    // it was never received or was last answered more than 1000 ms ago.
    return !received.IsSet() || Platform::GetTickMilliseconds() - lastReplyTick > kReplyWaitMs;
}

LiveViewReceiver::LiveViewReceiver(BufferPool& pool, AgentSendQueue& sendQueue)
    : DataTransferReceiver(kForeignId_AbortsCurrentTransfer, kMessageClass_LiveView, L"Vrex ch5 ", pool, sendQueue)
{
    // This is set at start because no control change is queued yet, so DeliverPackage does not
    // block before the first change.
    m_controlChangesPassedOn.Set();
}

bool LiveViewReceiver::StartLiveView(const Transport::WaitObjectList& giveUp)
{
    // The control-ready event comes first, so index 0 means control became ready; any of the
    // give-up objects also ends the wait.
    Transport::WaitObjectList objects = {&m_controlReady};
    objects.insert(objects.end(), giveUp.begin(), giveUp.end());
    const std::uint32_t woken =
        WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()), kControlReadyWaitMs);
    // A give-up wake still counts as success if control became ready at the same moment.
    if (woken != 0 && !m_controlReady.IsSet()) {
        if (woken == kWaitTimedOut)
            Universal::LogWarning(
                L"Timed out while trying to start LiveView. ControlThread did not become ready in time!");
        return false;
    }
    Platform::ScopedLock lock(m_control.lock);
    // A link reset resets the event before it stops live view under this lock: a run is not
    // started on a link that is going.
    if (!m_controlReady.IsSet())
        return false;
    // The local state changes first, which queues the Running notification, and then the request
    // goes to the camera.
    SetControl(kLiveViewControl_Running);
    QueueSetControl(kLiveViewControl_Running);
    return true;
}

void LiveViewReceiver::PauseLiveView()
{
    Platform::ScopedLock lock(m_control.lock);
    // Pausing a stopped view is ignored; pausing while already paused changes no state but sends
    // the request again.
    if (m_control.value == kLiveViewControl_Stopped)
        return;
    SetControl(kLiveViewControl_Paused);
    QueueSetControl(kLiveViewControl_Paused);
}

void LiveViewReceiver::StopLiveView()
{
    // Errors of these two kinds are logged rather than thrown, so a failed stop does not reach the
    // caller.
    try {
        Platform::ScopedLock lock(m_control.lock);
        SetControl(kLiveViewControl_Stopped);
        QueueSetControl(kLiveViewControl_Stopped);
    } catch (const Universal::UniversalError&) {
        Universal::LogUniversalError(Universal::ModuleError(Universal::kErrorUnexpectedException, L"Vrex ch5 stop capture"),
                                     nullptr);
    } catch (const std::exception&) {
        Universal::LogUniversalError(Universal::ModuleError(Universal::kErrorUnexpectedException, L"Vrex ch5 stop capture"),
                                     nullptr);
    }
}

LiveViewCapabilities LiveViewReceiver::GetLiveViewCapabilities()
{
    // Each Get reads through ReadCached: it returns a cached value if one was ever received, and
    // otherwise waits up to a second or throws.
    return ReadCached(m_capabilities, kLiveView_GetCapabilities, L"GetCapabilities",
                      L"Cannot retrieve live view capabilities.");
}

LiveViewConfiguration LiveViewReceiver::GetLiveViewConfiguration()
{
    return ReadCached(m_configuration, kLiveView_GetConfiguration, L"GetConfiguration",
                      L"Cannot retrieve live view configuration.");
}

std::uint32_t LiveViewReceiver::GetLiveViewState()
{
    return ReadCached(m_control, kLiveView_GetControl, L"GetControl", L"Cannot retrieve live view state.");
}

bool LiveViewReceiver::IsWhiteBalancePointSupported()
{
    // This reads the cached capabilities, so it can throw like GetLiveViewCapabilities.
    return (GetLiveViewCapabilities().flags & kLiveViewCapability_WhiteBalancePoint) != 0;
}

bool LiveViewReceiver::GetLiveViewTime(std::uint32_t& time)
{
    // The event is reset before the request, so a reply received earlier does not end the 100 ms
    // wait; the time is not cached between calls.
    m_time.received.Reset();
    if (QueueRequest(kLiveView_GetTime, L"GetTime") && Platform::Wait(&m_time.received, kTimeReplyWaitMs)) {
        Platform::ScopedLock lock(m_time.lock);
        time = m_time.value;
        return true;
    }
    Universal::LogWarning(L"Cannot retrieve precise live view time.");
    time = 0;
    return false;
}

void LiveViewReceiver::SetLiveViewConfiguration(const LiveViewConfiguration& configuration)
{
    Platform::ScopedLock lock(m_configuration.lock);
    // Nothing is stored or sent until a configuration has been received from the camera, for
    // example before the link is up.
    if (!m_configuration.received.IsSet())
        return;
    const LiveViewConfiguration& stored = m_configuration.value;
    // An unchanged configuration with the same id sends nothing.
    if (stored.configurationId == configuration.configurationId && SameSettings(stored, configuration))
        return;
    m_configuration.value = configuration;
    // The changed event lets the notify thread report the host's own change to clients.
    m_configuration.changed.Set();
    const wchar_t* p = GetPrefix();
    const LiveViewConfiguration& c = configuration;
    Universal::LogInfo(L"%lsSetConfiguration ------------------------------", p);
    Universal::LogInfo(L"%lsSetCfg config id     = %u", p, static_cast<unsigned>(c.configurationId));
    Universal::LogInfo(L"%lsSetCfg flags         = 0x%X", p, c.flags);
    Universal::LogInfo(L"%lsSetCfg src crop      = %u x %u (%u, %u)", p, c.cropWidth, c.cropHeight, c.cropX, c.cropY);
    Universal::LogInfo(L"%lsSetCfg pref dim      = %u", p, c.preferredMaxDimension);
    Universal::LogInfo(L"%lsSetCfg quality       = %f", p, static_cast<double>(c.quality));
    Universal::LogInfo(L"%lsSetCfg lightness     = %f", p, static_cast<double>(c.lightness));
    Universal::LogInfo(L"%lsSetCfg format        = 0x%X", p, c.format);
    Universal::LogInfo(L"%lsSetCfg color mode    = 0x%X", p, c.colorMode);
    Universal::LogInfo(L"%lsSetCfg no downsample = %u", p, static_cast<unsigned>(c.noDownsample));
    Universal::LogInfo(L"%lsSetConfiguration ..............................", p);

    LiveViewConfigurationMessage message{};
    message.commonHeader = CommonMessageHeader::Make(kMessageClass_LiveView, kLiveView_SetConfiguration,
                                                     sizeof(message), sizeof(message));
    message.flags = c.flags;
    message.cropX = c.cropX;
    message.cropY = c.cropY;
    message.cropWidth = c.cropWidth;
    message.cropHeight = c.cropHeight;
    message.preferredMaxDimension = c.preferredMaxDimension;
    message.quality = c.quality;
    message.lightness = c.lightness;
    message.format = c.format;
    message.colorMode = static_cast<std::uint8_t>(c.colorMode);
    // Any non-zero noDownsample goes out as 1.
    message.noDownsample = c.noDownsample != 0 ? 1 : 0;
    message.configurationId = c.configurationId;
    // The configuration lock is still held, so no configuration reply can be handled between
    // storing the value and recording the request; that reply then checks ReplyPredatesAChange
    // under the same lock.
    const bool queued = GetSendQueue().Submit(
        message, Universal::FormatString(L"SetConfiguration (id = %u, crop = %u x %u (%u, %u), pref dim = %u, "
                                         L"quality = %f, lightness = %f, format = 0x%X, color mode = 0x%X, "
                                         L"no downsample = %u)",
                                         static_cast<unsigned>(c.configurationId), c.cropWidth, c.cropHeight, c.cropX,
                                         c.cropY, c.preferredMaxDimension, static_cast<double>(c.quality),
                                         static_cast<double>(c.lightness), c.format, c.colorMode,
                                         static_cast<unsigned>(message.noDownsample)));
    // Only a request the send queue accepted is recorded as a host change.
    if (queued)
        m_configurationRequests.Sent(true);
}

void LiveViewReceiver::SetWhiteBalancePoint(std::uint32_t x, std::uint32_t y)
{
    LiveViewWhiteBalancePointMessage message{};
    message.commonHeader = CommonMessageHeader::Make(kMessageClass_LiveView, kLiveView_SetWhiteBalancePoint,
                                                     sizeof(message), sizeof(message));
    message.x = x;
    message.y = y;
    // Nothing is cached for the white balance point, so the send result is not used.
    GetSendQueue().Submit(message, Universal::FormatString(L"SetWhiteBalancePoint (wbPoint=%u,%u)", x, y));
}

bool LiveViewReceiver::PeekControlChange(std::uint32_t& control)
{
    Platform::ScopedLock lock(m_control.lock);
    // An empty queue clears the changed event and releases DeliverPackage; otherwise the front
    // stays queued until ControlChangePassedOn.
    if (m_controlChanges.empty()) {
        m_control.changed.Reset();
        m_controlChangesPassedOn.Set();
        return false;
    }
    control = m_controlChanges.front();
    return true;
}

void LiveViewReceiver::ControlChangePassedOn()
{
    Platform::ScopedLock lock(m_control.lock);
    // This pops the front that PeekControlChange returned; QueueControlChange never removes the
    // front while other changes are queued.
    if (!m_controlChanges.empty())
        m_controlChanges.pop_front();
    if (m_controlChanges.empty()) {
        m_control.changed.Reset();
        m_controlChangesPassedOn.Set();
    }
}

std::uint32_t LiveViewReceiver::GetControl()
{
    Platform::ScopedLock lock(m_control.lock);
    return m_control.value;
}

LiveViewCapabilities LiveViewReceiver::CopyCapabilities()
{
    Platform::ScopedLock lock(m_capabilities.lock);
    return m_capabilities.value;
}

LiveViewConfiguration LiveViewReceiver::CopyConfiguration()
{
    Platform::ScopedLock lock(m_configuration.lock);
    return m_configuration.value;
}

void LiveViewReceiver::OnLinkUp()
{
    // Capabilities use a plain request. The configuration and control requests run under their
    // locks because they update the pending-request records those locks guard.
    QueueRequest(kLiveView_GetCapabilities, L"GetCapabilities");
    {
        Platform::ScopedLock lock(m_configuration.lock);
        QueueRefresh(kLiveView_GetConfiguration, L"GetConfiguration");
    }
    {
        Platform::ScopedLock lock(m_control.lock);
        // The host's current control value is sent again so the camera matches it once the link is
        // up.
        QueueSetControl(m_control.value);
    }
    // This is set last, so a start waiting on it finds these requests already queued.
    m_controlReady.Set();
}

void LiveViewReceiver::OnLinkReset()
{
    // Live view stops with the link: frames not yet delivered would only be discarded, so their
    // buffers go back now.
    ClearPackages();
    // The event is reset before the stop below; StartLiveView relies on this when it re-checks the
    // event under the control lock.
    m_controlReady.Reset();
    // Cleared received flags make ReadCached wait for a fresh reply after the next link-up instead
    // of returning the last value.
    m_capabilities.received.Reset();
    {
        Platform::ScopedLock lock(m_configuration.lock);
        m_configuration.received.Reset();
        // Records of requests sent on the old link are dropped.
        m_configurationRequests = PendingRequests();
    }
    m_time.received.Reset();
    Platform::ScopedLock lock(m_control.lock);
    m_control.received.Reset();
    m_controlRequests = PendingRequests();
    // Stopping here queues a control change if live view was running or paused, but SetControl
    // sends nothing to the camera.
    SetControl(kLiveViewControl_Stopped);
}

bool LiveViewReceiver::IsTransferEnabled()
{
    // Image transfers are accepted only while running; paused counts as not enabled.
    return GetControl() == kLiveViewControl_Running;
}

std::uint64_t LiveViewReceiver::GetBufferSize(std::uint64_t maxSize) const
{
    return maxSize;
}

bool LiveViewReceiver::HandleAgentMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    // Each handler returns false when its fixed-size message could not be read from the stream.
    switch (commonHeader.messageType) {
    case kLiveView_Capabilities:
        return HandleCapabilitiesReply(commonHeader, stream, waitObjects);
    case kLiveView_Configuration:
        return HandleConfigurationReply(commonHeader, stream, waitObjects);
    case kLiveView_Control:
        return HandleControlReply(commonHeader, stream, waitObjects);
    case kLiveView_Time:
        return HandleTimeReply(commonHeader, stream, waitObjects);
    default:
        return SkipUnknownMessage(commonHeader, stream, waitObjects);
    }
}

bool LiveViewReceiver::HandleCapabilitiesReply(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                               const Transport::WaitObjectList& waitObjects)
{
    LiveViewCapabilitiesMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    LiveViewCapabilities reply;
    reply.flags = message.flags;
    reply.sourceAreaWidth = message.sourceAreaWidth;
    reply.sourceAreaHeight = message.sourceAreaHeight;
    reply.maxDimension = message.maxDimension;
    // The camera's range may come in either order: quality {100, 10} is stored as min 10 and max
    // 100, while the log shows the raw pair.
    reply.qualityMin = std::min(message.quality[0], message.quality[1]);
    reply.qualityMax = std::max(message.quality[0], message.quality[1]);
    reply.lightnessMin = std::min(message.lightness[0], message.lightness[1]);
    reply.lightnessMax = std::max(message.lightness[0], message.lightness[1]);
    reply.formatMask = message.formatMask;
    reply.colorMask = message.colorMask;
    const wchar_t* p = GetPrefix();
    Universal::LogInfo(L"%lscapabilities msg ------------------------------", p);
    Universal::LogInfo(L"%lscapabilities flags       = 0x%X", p, reply.flags);
    Universal::LogInfo(L"%lscapabilities src area    = %u x %u", p, reply.sourceAreaWidth, reply.sourceAreaHeight);
    Universal::LogInfo(L"%lscapabilities max dim     = %u", p, reply.maxDimension);
    Universal::LogInfo(L"%lscapabilities quality     = %f to %f", p, static_cast<double>(message.quality[0]),
                       static_cast<double>(message.quality[1]));
    Universal::LogInfo(L"%lscapabilities lightness   = %f to %f", p, static_cast<double>(message.lightness[0]),
                       static_cast<double>(message.lightness[1]));
    Universal::LogInfo(L"%lscapabilities format mask = 0x%X", p, reply.formatMask);
    Universal::LogInfo(L"%lscapabilities color mask  = 0x%X", p, static_cast<unsigned>(reply.colorMask));
    Universal::LogInfo(L"%lscapabilities msg ..............................", p);

    Platform::ScopedLock lock(m_capabilities.lock);
    // Every reply restarts the staleness clock, but only a differing value sets the changed event,
    // so the notify thread reports real changes only.
    m_capabilities.NoteReply();
    if (!Same(reply, m_capabilities.value)) {
        m_capabilities.value = reply;
        m_capabilities.changed.Set();
    }
    return true;
}

bool LiveViewReceiver::HandleConfigurationReply(const CommonMessageHeader& commonHeader,
                                                ChannelStreamInterface& stream,
                                                const Transport::WaitObjectList& waitObjects)
{
    LiveViewConfigurationMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    LiveViewConfiguration reply;
    reply.configurationId = message.configurationId;
    reply.flags = message.flags;
    reply.cropX = message.cropX;
    reply.cropY = message.cropY;
    reply.cropWidth = message.cropWidth;
    reply.cropHeight = message.cropHeight;
    reply.preferredMaxDimension = message.preferredMaxDimension;
    reply.quality = message.quality;
    reply.lightness = message.lightness;
    reply.format = message.format;
    reply.colorMode = message.colorMode;
    // This is normalized to 0 or 1 like the outgoing message, so SameSettings compares like with
    // like.
    reply.noDownsample = message.noDownsample != 0 ? 1 : 0;
    const wchar_t* p = GetPrefix();
    Universal::LogInfo(L"%lsconfig msg ------------------------------", p);
    Universal::LogInfo(L"%lsconfig id            = %u", p, static_cast<unsigned>(reply.configurationId));
    Universal::LogInfo(L"%lsconfig flags         = 0x%X", p, reply.flags);
    Universal::LogInfo(L"%lsconfig src crop      = %u x %u (%u, %u)", p, reply.cropWidth, reply.cropHeight, reply.cropX,
                       reply.cropY);
    Universal::LogInfo(L"%lsconfig pref dim      = %u", p, reply.preferredMaxDimension);
    Universal::LogInfo(L"%lsconfig quality       = %f", p, static_cast<double>(reply.quality));
    Universal::LogInfo(L"%lsconfig lightness     = %f", p, static_cast<double>(reply.lightness));
    Universal::LogInfo(L"%lsconfig format        = 0x%X", p, reply.format);
    Universal::LogInfo(L"%lsconfig color mode    = 0x%X", p, reply.colorMode);
    Universal::LogInfo(L"%lsconfig no downsample = %u", p, static_cast<unsigned>(reply.noDownsample));
    Universal::LogInfo(L"%lsconfig msg ..............................", p);

    Platform::ScopedLock lock(m_configuration.lock);
    m_configuration.NoteReply();
    // A reply to a read queued before the host's last change is outdated and must not undo that
    // change.
    if (m_configurationRequests.ReplyPredatesAChange()) {
        Universal::LogInfo(L"%lsconfig msg answers an earlier request; keeping the configuration set since", p);
        return true;
    }
    LiveViewConfiguration& stored = m_configuration.value;
    // Settings that are equal apart from the id count as no change.
    if (SameSettings(reply, stored))
        return true;
    // A reply for another configuration than the one set last is out of date.
    if (stored.configurationId != reply.configurationId && stored.configurationId != 0 &&
        reply.configurationId != 0) {
        Universal::LogInfo(L"%lsIgnoring config change for id=%u (current=%u)", p,
                           static_cast<unsigned>(reply.configurationId), static_cast<unsigned>(stored.configurationId));
        return true;
    }
    // This is reached when the ids match or either is 0, which matches any id. Stored 7 with reply
    // 5 was ignored above, but stored 7 with reply 0 and a different crop is adopted here and
    // keeps id 7.
    reply.configurationId = stored.configurationId;
    stored = reply;
    m_configuration.changed.Set();
    return true;
}

bool LiveViewReceiver::HandleControlReply(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                          const Transport::WaitObjectList& waitObjects)
{
    LiveViewControlMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    std::uint32_t control = message.control;
    Universal::LogInfo(L"%lscontrol msg (control=%u)", GetPrefix(), control);
    if (control > kLiveViewControl_Paused) {
        Universal::LogWarning(L"%lsUnknown control state - treating as 'stop'", GetPrefix());
        control = kLiveViewControl_Stopped;
    }

    Platform::ScopedLock lock(m_control.lock);
    m_control.NoteReply();
    // A reply to a read sent before the last SetControl request keeps the host's value.
    if (m_controlRequests.ReplyPredatesAChange()) {
        Universal::LogInfo(L"%lscontrol msg answers an earlier request; keeping control=%u", GetPrefix(),
                           m_control.value);
        return true;
    }
    // SetControl queues a notification only when the value changes.
    SetControl(control);
    return true;
}

bool LiveViewReceiver::HandleTimeReply(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                       const Transport::WaitObjectList& waitObjects)
{
    LiveViewTimeMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    Universal::LogInfo(L"%lstime msg (currentTime=%u)", GetPrefix(), message.currentTime);
    Platform::ScopedLock lock(m_time.lock);
    // The value is stored before NoteReply sets the event, so GetLiveViewTime, once woken, reads
    // the new time.
    m_time.value = message.currentTime;
    m_time.NoteReply();
    return true;
}

template <typename T>
T LiveViewReceiver::ReadCached(Cached<T>& cached, std::uint8_t requestType, const wchar_t* requestName,
                               const wchar_t* failure)
{
    bool received;
    bool queued = false;
    {
        // The value and received flag are taken under the lock; a stale entry, which includes one
        // never received, gets a refresh queued.
        Platform::ScopedLock lock(cached.lock);
        const T copy = cached.value;
        received = cached.received.IsSet();
        if (cached.IsStale())
            queued = QueueRefresh(requestType, requestName);
        // A value received before is returned at once, even when stale, while its refresh is on
        // its way.
        if (received)
            return copy;
    }
    // A request that could not be queued had no link to go out on; one that was is a camera
    // that did not answer.
    if (!queued)
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorNotConnected, failure),
                                          L"%ls not sent.", requestName);
    // With no value yet, the caller waits up to a second for the reply; a timeout throws a timeout
    // error.
    if (Platform::Wait(&cached.received, kReplyWaitMs)) {
        Platform::ScopedLock lock(cached.lock);
        return cached.value;
    }
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorTimeout, failure),
                                      L"%ls not answered within a second.", requestName);
}

bool LiveViewReceiver::QueueRequest(std::uint8_t type, const wchar_t* name)
{
    // The request is a bare header whose size fields equal the header size.
    const CommonMessageHeader request =
        CommonMessageHeader::Make(kMessageClass_LiveView, type, sizeof(request), sizeof(request));
    // The result tells whether the send queue accepted the request; ReadCached treats false as
    // having no link.
    return GetSendQueue().Submit(request, Universal::FormatString(L"%ls", name));
}

bool LiveViewReceiver::QueueRefresh(std::uint8_t type, const wchar_t* name)
{
    // Callers hold the lock of the value being read, which also guards the pending-request record
    // updated here.
    if (!QueueRequest(type, name))
        return false;
    // Reads of the two values that the host also changes are counted with the changes.
    if (type == kLiveView_GetControl)
        m_controlRequests.Sent(false);
    else if (type == kLiveView_GetConfiguration)
        m_configurationRequests.Sent(false);
    return true;
}

void LiveViewReceiver::SetControl(std::uint32_t control)
{
    // Callers hold the control lock; an unchanged value queues nothing and leaves the events
    // alone.
    if (m_control.value == control)
        return;
    m_control.value = control;
    QueueControlChange(control);
    // Resetting passed-on makes DeliverPackage wait until the notify thread has handed this change
    // to clients; setting changed wakes that thread.
    m_controlChangesPassedOn.Reset();
    m_control.changed.Set();
}

void LiveViewReceiver::QueueControlChange(std::uint32_t control)
{
    if (m_controlChanges.size() < kMaxQueuedControlChanges) {
        m_controlChanges.push_back(control);
        return;
    }
    // The queue stays bounded and still ends at the current value, each queued value differing
    // from the one before it: the newest change replaces the last one queued, or cancels it when
    // it returns to the value before that. The front, which the notify thread may be passing on,
    // is never touched.
    m_controlChanges.pop_back();
    // At 16 entries ending Running, Paused, a change to Stopped leaves 16 entries ending Running,
    // Stopped; a change back to Running instead drops Paused and leaves 15 entries ending Running.
    if (m_controlChanges.back() != control)
        m_controlChanges.push_back(control);
}

void LiveViewReceiver::QueueSetControl(std::uint32_t control)
{
    LiveViewControlMessage message{};
    message.commonHeader =
        CommonMessageHeader::Make(kMessageClass_LiveView, kLiveView_SetControl, sizeof(message), sizeof(message));
    // Values above Paused go out as 0.
    message.control = control <= kLiveViewControl_Paused ? static_cast<std::uint8_t>(control) : 0;
    if (!GetSendQueue().Submit(message, Universal::FormatString(L"SetControl (control=%u)", control)))
        return;
    // Only a submitted request is recorded as a host change.
    m_controlRequests.Sent(true);
}

} // namespace Vrex
} // namespace Quon
