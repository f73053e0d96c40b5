// Listeners and the Notifications functions: filters, waits and their wake-ups.

#include "SdkWithFakeTransport.h"

#include "NotificationEventCore.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/Notifications.h"
#include "QuonCameraSdk/SdkException.h"

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Quon::CameraSdk;

namespace {

// The two property ids the fake camera is given in SetUp; an id like 0x999 below is one it lacks.
constexpr unsigned int kGain = 0x101;
constexpr unsigned int kIso = 0x102;

using Clock = std::chrono::steady_clock;

// Builds a property event by hand; specification picks the specification-changed kind over the
// value-changed kind.
NotificationEvent PropertyEvent(const Camera& camera, unsigned int propertyId, bool specification)
{
    NotificationEvent event;
    event.m_kind = specification ? NotificationKind::PropertySpecificationChanged : NotificationKind::PropertyChanged;
    event.m_cameraId = camera.GetId();
    event.m_propertyId = static_cast<std::int32_t>(propertyId);
    return event;
}

NotificationEvent CameraEvent(const Camera& camera, CameraEventId id)
{
    return Quon::CameraSdkC::MakeCameraEvent(id, camera.GetId(), NotificationEvent::kNoProgress);
}

NotificationEvent SdkEvent(SdkEventId id)
{
    NotificationEvent event;
    event.m_kind = NotificationKind::SdkEvent;
    event.m_sdkEvent = id;
    return event;
}

// Takes what is queued, the text form of each event.
std::vector<std::string> Drain(Listener& listener)
{
    std::vector<std::string> texts;
    NotificationEvent event;
    // The 1 ms wait ends the loop as soon as the queue is empty, since the wait then returns
    // false.
    while (listener.WaitForNotification(event, 1)) {
        // Events are compared by their text form rather than field by field.
        texts.push_back(Quon::CameraSdkC::EventText(event));
    }
    return texts;
}

} // namespace

class Listeners : public SdkWithFakeTransport {
protected:
    void SetUp() override
    {
        SdkWithFakeTransport::SetUp();
        PropertySpecification gain;
        gain.m_id = kGain;
        gain.m_value = PropertyValue(1);
        // iso copies gain and changes only its id, so both properties exist with the same value.
        PropertySpecification iso = gain;
        iso.m_id = kIso;
        Fake().SetProperties({gain, iso});
        m_camera = OpenCamera();
        // A second camera shows that a filter applies only to the camera it names.
        m_other = OpenCamera();
    }

    Camera m_camera;
    Camera m_other;
};

TEST_F(Listeners, EachFilterSelectsItsEventsInTheOrderTheyCame)
{
    Listener listener;
    listener.EnableNotification(m_camera, kGain, false);
    listener.EnableNotification(m_camera, kIso, true);
    listener.EnableNotification(m_camera, CameraEventId::ImageReady);
    listener.EnableNotification(SdkEventId::CameraFound);

    const NotificationEvent posted[] = {
        PropertyEvent(m_camera, kGain, false), PropertyEvent(m_camera, kGain, true),
        PropertyEvent(m_other, kGain, false),  PropertyEvent(m_camera, kIso, true),
        PropertyEvent(m_camera, kIso, false),  CameraEvent(m_camera, CameraEventId::ImageReady),
        CameraEvent(m_other, CameraEventId::ImageReady), CameraEvent(m_camera, CameraEventId::Disconnected),
        SdkEvent(SdkEventId::CameraFound),     SdkEvent(SdkEventId::CameraRemoved),
    };
    for (const NotificationEvent& event : posted) {
        FakeCameraTransport::Post(event);
    }
    using Quon::CameraSdkC::EventText;
    // Of the ten posted events only 0, 3, 5 and 8 match: 1 and 4 have the other specification
    // flag, 2 and 6 come from m_other, 7 is another event id and 9 another SDK event.
    EXPECT_EQ(Drain(listener), (std::vector<std::string>{
                                   EventText(posted[0]), EventText(posted[3]), EventText(posted[5]),
                                   EventText(posted[8])}));

    listener.DisableNotification(m_camera, kGain, false);
    listener.DisableNotification(SdkEventId::CameraFound);
    // Posting again two events the removed filters matched shows the removal took effect.
    FakeCameraTransport::Post(posted[0]);
    FakeCameraTransport::Post(posted[8]);
    EXPECT_TRUE(Drain(listener).empty());
}

TEST_F(Listeners, CatchAllReceivesEveryEventOnceMore)
{
    Listener listener;
    listener.EnableNotification(m_camera, kGain, false);
    // The gain filter stays on, so the gain event arrives twice, once per match, and CameraRemoved
    // once: 3 in all.
    listener.EnableCatchAllNotifications();
    FakeCameraTransport::Post(PropertyEvent(m_camera, kGain, false));
    FakeCameraTransport::Post(SdkEvent(SdkEventId::CameraRemoved));
    EXPECT_EQ(Drain(listener).size(), 3u);
    listener.DisableCatchAllNotifications();
    FakeCameraTransport::Post(SdkEvent(SdkEventId::CameraRemoved));
    EXPECT_TRUE(Drain(listener).empty());
}

TEST_F(Listeners, CopiesShareOneRegistration)
{
    Listener original;
    {
        // The copy enables a filter and is destroyed; the event still reaches the original, so the
        // copy's end does not remove the shared registration.
        Listener copy = original;
        copy.EnableNotification(SdkEventId::CameraOpened);
    }
    FakeCameraTransport::Post(SdkEvent(SdkEventId::CameraOpened));
    NotificationEvent event;
    ASSERT_TRUE(original.WaitForNotification(event, 1000));
    EXPECT_EQ(event.m_sdkEvent, SdkEventId::CameraOpened);
}

TEST_F(Listeners, RefusedFiltersArriveAsTheirExceptions)
{
    Listener listener;
    listener.EnableNotification(m_camera, kGain, false);
    // Opened and then closed, for the closed-camera row below.
    Camera closed = OpenCamera();
    closed.Close();

    const struct {
        const char* m_name;
        std::function<void()> m_call;
        const std::type_info& m_type;
        ErrorCode m_code;
        const char* m_text;
    } table[] = {
        {"the same filter twice", [&] { listener.EnableNotification(m_camera, kGain, false); },
         typeid(NotificationAlreadyExistsExc), ErrorCode::NotificationAlreadyEnabled,
         "The same notification cannot be enabled more than once"},
        {"removing a filter never set", [&] { listener.DisableNotification(m_camera, kIso, false); },
         typeid(SdkException), ErrorCode::NotificationNotRegistered, ""},
        {"a closed camera", [&] { listener.EnableNotification(closed, CameraEventId::ImageReady); },
         typeid(CameraNotOpenExc), ErrorCode::CameraNotOpen, "You cannot enable notification on a closed camera"},
        {"a property the camera lacks", [&] { listener.EnableNotification(m_camera, 0x999, true); },
         typeid(PropertyNotFoundExc), ErrorCode::PropertyNotFound,
         "You cannot enable notification for non-existing property id"},
        {"an unknown listener", [&] { Notifications::Enable(0xFFFFFFF0u, m_camera, CameraEventId::ImageReady); },
         typeid(SdkException), ErrorCode::ListenerNotRegistered,
         "Cannot enable notification on a not-initialized listener"},
        {"deregistering an unknown listener", [] { Notifications::DeregisterListener(0xFFFFFFF0u); },
         typeid(SdkException), ErrorCode::ListenerNotRegistered, ""},
    };
    // The exact type is compared, so a subclass of the expected class fails the row; two rows
    // expect a plain SdkException with empty text.
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        try {
            row.m_call();
            ADD_FAILURE() << "accepted";
        } catch (const SdkException& error) {
            EXPECT_EQ(typeid(error), row.m_type);
            EXPECT_EQ(error.GetErrorCode(), row.m_code);
            EXPECT_STREQ(error.what(), row.m_text);
        }
    }
}

TEST_F(Listeners, AWaitWithoutEventsEndsAfterItsTimeOut)
{
    Listener listener;
    NotificationEvent event;
    const auto start = Clock::now();
    // No filter is set, so nothing can arrive and the wait lasts its full 100 ms, as the clock
    // check confirms.
    EXPECT_FALSE(listener.WaitForNotification(event, 100));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));

    const unsigned int id = Notifications::RegisterListener();
    try {
        // The overload returning the event throws NotificationTimeoutExc on timeout, while the one
        // with an out-parameter returns false.
        Notifications::WaitForNotification(id, 100);
        ADD_FAILURE() << "an event came";
    } catch (const NotificationTimeoutExc& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::NotificationTimeout);
    }
    EXPECT_FALSE(Notifications::WaitForNotification(id, event, 1));
    // Deregistered at the end so the id does not stay registered after the test.
    Notifications::DeregisterListener(id);
}

TEST_F(Listeners, OneThreadWaitsPerListenerAndAnotherThreadWakesIt)
{
    Listener listener;
    listener.EnableNotification(SdkEventId::CameraFound);
    // After checking the text, the probe rethrows so the caller of WaitOnAnotherThread sees the
    // refusal.
    const auto probe = [&listener] {
        NotificationEvent event;
        try {
            listener.WaitForNotification(event, 1);
        } catch (const AnotherThreadPendingExc& error) {
            EXPECT_STREQ(error.what(), "Another thread is already waiting for notifications on this listener");
            throw;
        }
    };
    std::future<bool> waiting = WaitOnAnotherThread(
        [&listener] {
            NotificationEvent event;
            // The 0 ms wait blocks until CameraFound is posted; the result is true only if that
            // event is what arrived.
            return listener.WaitForNotification(event, 0) && event.m_sdkEvent == SdkEventId::CameraFound;
        },
        probe);
    FakeCameraTransport::Post(SdkEvent(SdkEventId::CameraFound));
    EXPECT_TRUE(waiting.get()); // the first waiter got its event undisturbed

    std::future<bool> woken = std::async(std::launch::async, [&listener] {
        NotificationEvent event;
        return listener.WaitForNotification(event, 0);
    });
    // A woken wait returns false rather than throwing.
    EXPECT_FALSE(WakeUntilDone(woken, [&listener] { listener.WakeUpWaitingThread(); }));
}

TEST_F(Listeners, TheNotificationsFunctionsWorkByListenerId)
{
    const unsigned int id = Notifications::RegisterListener();
    const unsigned int other = Notifications::RegisterListener();
    EXPECT_NE(id, other);
    // The int overload enables a property filter by id, hence the cast of kGain.
    Notifications::Enable(id, m_camera, static_cast<int>(kGain));
    Notifications::Enable(id, m_camera, CameraEventId::Disconnected);
    FakeCameraTransport::Post(PropertyEvent(m_camera, kGain, false));
    FakeCameraTransport::Post(CameraEvent(m_camera, CameraEventId::Disconnected));
    EXPECT_EQ(Notifications::WaitForNotification(id, 1000).m_kind, NotificationKind::PropertyChanged);
    EXPECT_EQ(Notifications::WaitForNotification(id, 1000).m_cameraEvent, CameraEventId::Disconnected);

    Notifications::Disable(id, m_camera, CameraEventId::Disconnected);
    // DisableAll removes what remains, the gain filter, so the next gain event is not queued.
    Notifications::DisableAll(id);
    FakeCameraTransport::Post(PropertyEvent(m_camera, kGain, false));
    NotificationEvent event;
    EXPECT_FALSE(Notifications::WaitForNotification(id, event, 1));

    std::future<bool> woken = std::async(std::launch::async, [id] {
        NotificationEvent event;
        return Notifications::WaitForNotification(id, event, 0);
    });
    // WakeUpWaitingThreads ends the unlimited wait on this id, which then returns false.
    EXPECT_FALSE(WakeUntilDone(woken, [id] { Notifications::WakeUpWaitingThreads(id); }));

    Notifications::DeregisterListener(id);
    Notifications::DeregisterListener(other);
    // Ids are not used again.
    const unsigned int next = Notifications::RegisterListener();
    // The new id differs from both deregistered ones, so freed ids are not handed out again.
    EXPECT_NE(next, id);
    EXPECT_NE(next, other);
    Notifications::DeregisterListener(next);
}

TEST_F(Listeners, DeregisteringEndsAWaitForGood)
{
    const unsigned int id = Notifications::RegisterListener();
    std::future<bool> waiting = std::async(std::launch::async, [id] {
        NotificationEvent event;
        return Notifications::WaitForNotification(id, event, 0);
    });
    Notifications::DeregisterListener(id);
    // Whether the thread waited already or not: the wait ends, with no queue (-44) or woken.
    try {
        EXPECT_FALSE(waiting.get());
    } catch (const SdkException& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::NoListenerQueue);
    }
}
