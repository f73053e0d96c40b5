#pragma once
// The agent of a camera's enumeration channel 0.0, which the camera uses while it opens, before
// any other channel: it opens the channel, reads the camera's device information, and learns
// the channels the camera offers and how each is reached. Cameras whose enumeration protocol
// stops at major version 1 have no channel list of their own; they get the built-in list of a
// USB camera. The agent has no threads: each request is written and its reply read on the
// caller's thread, each reply within a bounded time, and a failed read or write closes the
// channel. Data the camera sends on the channel while no request awaits its reply is dropped
// (and logged): the camera object keeps the channel open after the enumeration, and nothing
// reads it then.
//
// The agent owns its channel; the ChannelTransport is not owned and must outlive the agent. The
// transport's pipe tells whether the device is a USB or a TCP camera: channels the camera lists
// for the other transport cannot be reached and are left out, and a TCP camera without a channel
// list of its own cannot be used.
//
// All calls come from the thread that initialises the camera. The channel mutex and the version
// mutex are never held together.

#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalErrorDispatcher.h"
#include "VrexChannel.h"
#include "VrexEnumerationChannelDescriptor.h"
#include "VrexEnumerationDeviceInfo.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

class ChannelTransport;

class EnumerationAgent : public Universal::ErrorDispatcher {
public:
    // Creates channel 0.0 on `transport` and starts the channel's threads; opens nothing.
    explicit EnumerationAgent(ChannelTransport& transport);
    // Closes the channel.
    ~EnumerationAgent() override;
    EnumerationAgent(const EnumerationAgent&) = delete;
    EnumerationAgent& operator=(const EnumerationAgent&) = delete;

    // The agent's callback, handed on to its channel.
    void SetErrorCallback(const ErrorHandler& handler) override;
    // True once the channel is open; a half-open channel is closed first. A refusal by the
    // camera throws as the channel's Open does, after closing the channel again.
    bool OpenChannel();
    void CloseChannel();
    bool IsChannelOpen();

    // Reads the camera's device information into `info` (first reset to the values of a camera
    // not read) and logs it. False when the channel is not open or a read or write failed.
    // Malformed replies throw (see VrexEnumerationReplies.h).
    bool GetDeviceInfo(Enumeration::DeviceInfo& info);
    // Fills `list` (emptied first) with the camera's channels, read from the camera or, for an
    // enumeration protocol of major version 1 on USB, the built-in list, and logs it. Reads the
    // device information first when that has not been done. False as GetDeviceInfo, and for a
    // TCP camera that has no channel list.
    bool GetChannelList(Enumeration::ChannelDescriptorList& list);

private:
    // What the last device information said about the camera's channel list.
    enum EnumEnumerationVersion : std::uint32_t {
        kEnumerationVersion_NotRead = 0,
        kEnumerationVersion_BuiltInList = 1,
        kEnumerationVersion_ChannelList = 2,
    };

    std::uint32_t GetEnumerationVersion();
    bool ReadChannelListFromCamera(Enumeration::ChannelDescriptorList& list);
    // Logs and writes a request without payload; a failed write closes the channel.
    bool SendRequest(std::uint8_t messageType, const wchar_t* name);
    // After a reply could not be read: a time-out is logged with `context`; the channel closes.
    void FailReply(std::uint32_t status, const wchar_t* context);
    static void FillBuiltInChannelList(Enumeration::ChannelDescriptorList& list);

    Channel m_channel;
    const std::uint32_t m_transportType;
    Platform::Mutex_Win m_channelMutex;
    Platform::Mutex_Win m_versionMutex;
    std::uint32_t m_enumerationVersion = kEnumerationVersion_NotRead;
};

} // namespace Vrex
} // namespace Quon
