#pragma once
// The agent of the camera's device-control channel 2.0. It keeps the camera's properties current
// in its property model, sends property writes, refreshes, restores and commands (the shutter
// release among them), and reports property changes to the camera object through one notify
// receiver.
//
// Besides the send thread "Vrex ch2 send" and the receive thread "Vrex ch2 recv" of every
// single-channel agent it runs "Vrex ch2 ntfy", which calls the notify receiver with the queued
// notifications, so that neither protocol thread ever waits for the receiver; it also ends the
// property writes whose answer the model holds back once their requests expire, so that such a
// write's change is announced without waiting for another state of the property; and it ends a
// description of the properties at its deadline. On every new connection the agent switches the
// camera's events on and asks for the property list; the replies fill the model. The model counts
// as the camera's properties once it is described: every listed property has its descriptor and
// state, or 5 s have passed (for the first connection, Start's own 5 s). Until then the reads
// throw, as the requests do without a connection, rather than answer from a model that is empty
// or half filled; and the added notifications are held back, so that the receiver hears of the
// camera's properties in one notification, when it can read them. Meanwhile nothing about a held
// property goes out before its added (its changes are left to the added, and its removal takes it
// out of the held ones). A connection after the first brings the receiver up to date: what it
// heard of before and the camera no longer describes is announced removed, the rest added again.
//
// Replies are read whole before they are parsed: one that does not parse is logged, posted to the
// error callback and skipped, and the connection goes on. A message whose common header is
// unusable, so that the next message cannot be found, or that claims more than the read-whole
// limit, which no message of a real camera reaches, is posted too and costs the connection, which
// the agent opens again, as after a failed read, with the back-off of every reopen. Only a lost
// link (or Stop) ends the threads.
//
// The camera object owns the agent and calls it under its own device-control mutex. Lock order:
// the agent mutex before the receiver mutex; the model mutex before the deferral mutex before the
// notification queue's mutex. The receiver runs on "Vrex ch2 ntfy" with the receiver mutex held,
// so it must not call SetNotifyReceiver; what it throws is logged and dropped.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformThread_Win.h"
#include "QuonUniversalFunctionPtr.h"
#include "VrexChannelTransport.h"
#include "VrexMessageBufferStream.h"
#include "VrexPropertyModel.h"
#include "VrexPropertyRecords.h"
#include "VrexSingleChannelAgent.h"
#include "VrexValue.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Quon {
namespace Vrex {

class DeviceControlAgent : public SingleChannelAgent, private DeviceControl::PropertyModelOwnerInterface {
public:
    // Kinds: DeviceControl::kPropertyNotify_Added, _Removed, _DescriptorChange, _StateChange.
    using EnumPropertyNotify = DeviceControl::EnumPropertyNotify;
    using NotifyReceiver = Universal::FunctionPtr2<void, EnumPropertyNotify, const std::vector<unsigned int>&>;

    struct PropertyNotification {
        std::uint32_t kind;
        std::vector<unsigned int> propertyIds;
    };

    // Starts the channel's own threads, not the agent's. The transport must outlive the agent.
    explicit DeviceControlAgent(ChannelTransport& transport);
    ~DeviceControlAgent() override;

    // Keeps a clone of `receiver` (none when it is empty).
    void SetNotifyReceiver(const NotifyReceiver& receiver);

    // Starts the three threads unless they all run, and waits up to 5 s until every property is
    // described, logging what is missing after that; the model is then read as it is. Returns
    // quietly, with the agent stopped, when the channel is offline; a camera that refuses the
    // channel (module 350: wrong authentication code, too many connections) throws, with the agent
    // stopped.
    void Start();
    // Closes the channel, ends the threads and empties the model.
    void Stop();
    // True while all three threads run.
    bool IsRunning();
    // True while the model is read: its properties are described (see above).
    bool ArePropertiesDescribed() const;

    // Requests to the camera. Each returns once the request is queued, without waiting for the
    // camera; while the agent has no open connection to the camera (stopped, not started, or
    // between connections) it throws ModuleError 0x650070 instead, with nothing sent.
    //
    // Writes a property value (see PropertyModel::SetPropertyValue); true once queued.
    bool SetPropertyValue(std::uint32_t propertyId, const Value& value);
    // The shutter release.
    void TriggerCapture();
    void ExecuteCommand(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2);
    // For one complete property, or all with DeviceControl::kAllProperties; false (nothing sent)
    // for an id the model does not know complete.
    bool RefreshProperty(std::uint32_t propertyId);
    bool RestoreProperty(std::uint32_t propertyId);

    // Reads of the model: complete properties only, once they are described. Until then (stopped,
    // not started, between connections or while a new one describes them) each throws ModuleError
    // 0x650070, so that the caller does not take an emptied or half-filled model for a camera
    // without those properties. GetPropertyName, for log lines, gives the name of any listed one.
    bool GetProperty(std::uint32_t propertyId, DeviceControl::Property& property) const;
    bool GetPropertyDescriptor(std::uint32_t propertyId, DeviceControl::PropertyDescriptor& descriptor) const;
    bool GetPropertyState(std::uint32_t propertyId, DeviceControl::PropertyState& state) const;
    std::uint32_t GetPropertyType(std::uint32_t propertyId) const;
    std::vector<std::uint32_t> GetPropertyIds() const;
    std::list<DeviceControl::Property> GetPropertyList() const;
    bool IsPropertyKnown(std::uint32_t propertyId) const;
    std::string GetPropertyName(std::uint32_t propertyId) const;

private:
    // SingleChannelAgent
    bool DispatchReceivedMessage(const CommonMessageHeader& commonHeader,
                                 const Transport::WaitObjectList& waitObjects) override;
    void ResetConnectionState() override;
    void OnChannelOpened() override;

    // PropertyModelOwnerInterface
    void RaisePropertyNotification(EnumPropertyNotify kind, const std::vector<std::uint32_t>& propertyIds) override;
    void SendGetPropDesc(std::uint32_t propertyId) override;
    void SendGetPropState(std::uint32_t propertyId) override;
    void SendSetPropValue(std::uint32_t propertyId, const Value& value) override;
    void ScheduleAnswerExpiry() override;
    void PropertiesDescribed() override;

    void SendGetPropList();
    void SendRestorePropValue(std::uint32_t propertyId);
    void SendRefreshProp(std::uint32_t propertyId);
    void SendExecuteCmd(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2);

    // A request of the agent's caller: queued while the connection is open, else ModuleError
    // 0x650070 (logged and thrown), so that the caller learns that the camera will not get it.
    // The agent's own requests (the list, descriptors and states it asks for) use SubmitRequest.
    void SubmitCallerRequest(const wchar_t* requestName,
                             const std::function<std::unique_ptr<SendMessageCommand>()>& build);

    // The messages that are read whole and then parsed: the three replies and the Common error.
    static bool IsParsedReply(const CommonMessageHeader& commonHeader);
    // Parses one of them and applies a reply to the model. A reply that does not parse throws
    // (ModuleError 0x650003, logged), with nothing of it applied.
    void ApplyReply(const CommonMessageHeader& commonHeader, MessageBufferStream& reply,
                    const Transport::WaitObjectList& waitObjects);

    // Waits until every property is described or `deadlineTick` has passed; logs what is missing
    // then.
    void WaitForAllDescriptors(std::uint64_t deadlineTick);
    // Runs `read` while the model is described; otherwise throws ModuleError 0x650070.
    void ReadDescribed(const std::function<void()>& read) const;
    // With the deferral mutex held.
    void PostNotification(std::uint32_t kind, const std::vector<unsigned int>& propertyIds);
    // The notify thread's view of the model's deadlines: its held answers' and its description's.
    struct ModelDeadlines {
        // The model is to be asked at once.
        bool due = false;
        // When to ask it next; 0 while nothing is due.
        std::uint64_t nextTick = 0;
    };
    void NotifyThread(Platform::Thread_Win& thread, void* user);
    // Waits for the next notification, ending the model's held answers and description when they
    // are due.
    bool TakeNotification(Platform::Thread_Win& thread, ModelDeadlines& deadlines, PropertyNotification& notification);
    void DeliverNotification(const PropertyNotification& notification);

    Platform::Mutex_Win m_receiverMutex;
    NotifyReceiver m_notifyReceiver;

    Platform::Thread_Win m_notifyThread;

    Platform::Mutex_Win m_notificationMutex;
    Platform::EventCondition_Win m_notificationPending;
    std::deque<PropertyNotification> m_notifications;
    // Set when the model has a new deadline (a write's answer held back, a description begun);
    // reset by the notify thread.
    Platform::EventCondition_Win m_modelDeadlineScheduled;
    // The deadline of the first description of a run: Start's own; 0 once taken, and after Start.
    std::atomic<std::uint64_t> m_firstDescriptionDeadline{0};

    DeviceControl::PropertyModel m_model;

    // The receive thread's buffer for the reply read whole.
    std::vector<std::uint8_t> m_replyBuffer;

    // Under the deferral mutex: whether added notifications are held back (until the connection's
    // description is done), those held, and the properties the receiver was told of and not
    // told removed.
    Platform::Mutex_Win m_deferMutex;
    bool m_deferAdded = true;
    std::vector<unsigned int> m_deferredAdded;
    std::set<unsigned int> m_announced;
};

} // namespace Vrex
} // namespace Quon
