#pragma once
// What the live-view agent reads from and asks of channel 5, without its threads: the data-
// transfer receiver for live-view images, and the camera's live-view capabilities,
// configuration, control value and clock as last replied (message class 0x69), with the
// requests that refresh and change them. The agent's threads drive it (see DataTransferReceiver);
// client threads call its live-view operations; tests drive it directly.
//
// Each of the four cached values has its own lock, a received event (set by each reply, reset by
// a link reset), a change event for the notify thread and the time of its last reply. Every
// change of the control value is queued for the notify thread, which passes the changes on one by
// one, in order: a start and a stop in quick succession are two notifications, however late the
// notify thread runs. Images are accepted and delivered only while the control value is
// "running", and delivered only once the change to it has been passed on, so that a client hears
// that live view runs before it gets the run's first image; a link reset stops live view and
// drops the frames not yet delivered.
//
// A control or configuration reply may answer an older request: right after a link-up the
// camera first answers the link-up's SetControl with the value the host had then, while a
// StartLiveView has already asked for more; two configuration changes in a row are echoed one
// after the other. Such an echo does not override the newer request (see HandleControlReply and
// HandleConfigurationReply), so a setting read back or changed again in between is not lost.
//
// Locks: the state lock before the control lock; every value lock before the send queue's.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "VrexDataTransferReceiver.h"
#include "VrexLiveViewMessages.h"
#include "VrexPendingRequests.h"

#include <cstdint>
#include <deque>

namespace Quon {
namespace Vrex {

class LiveViewReceiver final : public DataTransferReceiver {
public:
    LiveViewReceiver(BufferPool& pool, AgentSendQueue& sendQueue);

    // The control value, changed at once and asked of the camera. StartLiveView first waits up to
    // a second for the link-up's requests to be queued, or until one of `giveUp` is set, and
    // changes nothing (false) when they were not: a run starts only on a link that is up.
    // PauseLiveView pauses only a live view that is not stopped; StopLiveView only logs a failure.
    bool StartLiveView(const Transport::WaitObjectList& giveUp = {});
    void PauseLiveView();
    void StopLiveView();

    // The cached values: the stored copy when a reply has come since the link-up, else the reply
    // to a request sent now, waited for up to a second (ModuleError 0x6500CF when none comes,
    // 0x650070 when the request cannot be sent). A value older than a second is refreshed by a
    // request in the background.
    LiveViewCapabilities GetLiveViewCapabilities();
    LiveViewConfiguration GetLiveViewConfiguration();
    std::uint32_t GetLiveViewState();
    bool IsWhiteBalancePointSupported();
    // Asks the camera for its clock and waits up to 100 ms for the reply; false and 0 without.
    bool GetLiveViewTime(std::uint32_t& time);

    // Stores and sends a configuration that differs from the stored one, once one has been
    // received; otherwise nothing happens.
    void SetLiveViewConfiguration(const LiveViewConfiguration& configuration);
    void SetWhiteBalancePoint(std::uint32_t x, std::uint32_t y);

    // For the agent's threads: the current values without a request, and the change events.
    std::uint32_t GetControl();
    LiveViewCapabilities CopyCapabilities();
    LiveViewConfiguration CopyConfiguration();
    Platform::EventCondition_Win& GetCapabilitiesChangeEvent() { return m_capabilities.changed; }
    Platform::EventCondition_Win& GetConfigurationChangeEvent() { return m_configuration.changed; }
    // Set while control changes wait to be passed on.
    Platform::EventCondition_Win& GetControlChangeEvent() { return m_control.changed; }
    // The oldest control change not yet passed on; false (and the change event reset) when none
    // waits. Once it has been passed on, ControlChangePassedOn takes it out of the queue.
    bool PeekControlChange(std::uint32_t& control);
    void ControlChangePassedOn();
    // Set while no control change waits to be passed on.
    Platform::EventCondition_Win& GetControlChangesPassedOnEvent() { return m_controlChangesPassedOn; }
    // Set once the link-up's requests are queued; reset by a link reset.
    Platform::EventCondition_Win& GetControlReadyEvent() { return m_controlReady; }

    void OnLinkUp() override;
    void OnLinkReset() override;

private:
    // One value as the camera last replied it.
    template <typename T>
    struct Cached {
        Platform::Mutex_Win lock;
        T value{};
        Platform::EventCondition_Win received;
        Platform::EventCondition_Win changed;
        std::uint64_t lastReplyTick = 0;
        void NoteReply();
        bool IsStale();
    };

    bool IsTransferEnabled() override;
    std::uint64_t GetBufferSize(std::uint64_t maxSize) const override;
    bool HandleAgentMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                            const Transport::WaitObjectList& waitObjects) override;

    bool HandleCapabilitiesReply(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                 const Transport::WaitObjectList& waitObjects);
    bool HandleConfigurationReply(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                  const Transport::WaitObjectList& waitObjects);
    bool HandleControlReply(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                            const Transport::WaitObjectList& waitObjects);
    bool HandleTimeReply(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                         const Transport::WaitObjectList& waitObjects);

    template <typename T>
    T ReadCached(Cached<T>& cached, std::uint8_t requestType, const wchar_t* requestName, const wchar_t* failure);
    bool QueueRequest(std::uint8_t type, const wchar_t* name);
    // The request that refreshes a cached value; locked (that value's lock).
    bool QueueRefresh(std::uint8_t type, const wchar_t* name);
    // Locked (control lock).
    void SetControl(std::uint32_t control);
    void QueueControlChange(std::uint32_t control);
    void QueueSetControl(std::uint32_t control);

    Cached<LiveViewCapabilities> m_capabilities;
    Cached<LiveViewConfiguration> m_configuration;
    Cached<std::uint32_t> m_control;
    // The control values the notify thread has still to pass on, oldest first (control lock).
    std::deque<std::uint32_t> m_controlChanges;
    Platform::EventCondition_Win m_controlChangesPassedOn;
    Cached<std::uint32_t> m_time;
    Platform::EventCondition_Win m_controlReady;

    // The requests of the two values that the host also changes, each guarded by its value's lock.
    PendingRequests m_controlRequests;
    PendingRequests m_configurationRequests;
};

} // namespace Vrex
} // namespace Quon
