// Subscriptions, dispatch and the core's operations on events.

#include "NotificationEventCore.h"
#include "NotificationList.h"
#include "NotificationQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Quon::CameraSdk;
using Quon::CameraSdkC::NotificationList;

namespace {

// Builds a property event of the kind given, so one helper serves both PropertyChanged and
// PropertySpecificationChanged; every other field keeps the default checked in
// DefaultsMeanNoEvent.
NotificationEvent PropertyEvent(NotificationKind kind, std::int32_t cameraId, std::int32_t propertyId)
{
    NotificationEvent event;
    event.m_kind = kind;
    event.m_cameraId = cameraId;
    event.m_propertyId = propertyId;
    return event;
}

// An SDK event with no camera keeps camera id -1, the same as a default event. Property id is set
// to -1 here, whereas a default event has 0.
NotificationEvent SdkEvent(SdkEventId id, std::int32_t cameraId = -1)
{
    NotificationEvent event;
    event.m_kind = NotificationKind::SdkEvent;
    event.m_sdkEvent = id;
    event.m_cameraId = cameraId;
    event.m_propertyId = -1;
    return event;
}

// Built by the library's own MakeCameraEvent, so a filter made here has the same fields as the
// events PostCameraEvent produces.
NotificationEvent CameraEvent(CameraEventId id, std::int32_t cameraId)
{
    return Quon::CameraSdkC::MakeCameraEvent(id, cameraId, NotificationEvent::kNoProgress);
}

// Takes whatever is queued without waiting for more.
std::vector<NotificationEvent> Drain(NotificationQueue& queue)
{
    std::vector<NotificationEvent> events;
    NotificationEvent event;
    // A wait on a non-empty queue returns at once; the time-out ends it when empty.
    while (queue.WaitForNotification(event, 1)) {
        events.push_back(event);
    }
    return events;
}

} // namespace

// The values the other tests rely on for "nothing set": camera id -1, property id 0, both event
// ids Undefined, and progress 255.
TEST(NotificationEvent, DefaultsMeanNoEvent)
{
    const NotificationEvent event;
    EXPECT_EQ(event.m_cameraId, -1);
    EXPECT_EQ(event.m_kind, NotificationKind::None);
    EXPECT_EQ(event.m_propertyId, 0);
    EXPECT_EQ(event.m_cameraEvent, CameraEventId::Undefined);
    EXPECT_EQ(event.m_sdkEvent, SdkEventId::Undefined);
    EXPECT_EQ(event.m_cameraInfo.m_valid, 0u);
    EXPECT_EQ(event.m_progress, 255);
}

// Each row gives a filter, an event and whether they match. A kind mismatch alone rejects a pair.
// Property kinds also compare camera and property ids, and camera events compare event id and
// camera. A CameraFound filter with camera -1 still takes a CameraFound event on camera 4, so the
// SDK event's camera id does not take part in that match.
TEST(NotificationMatch, EveryFilterKindNeedsTheSameKind)
{
    const auto property = PropertyEvent(NotificationKind::PropertyChanged, 1, 10);
    const auto specification = PropertyEvent(NotificationKind::PropertySpecificationChanged, 1, 10);
    const auto imageReady = CameraEvent(CameraEventId::ImageReady, 1);
    const struct {
        const char* m_name;
        NotificationEvent m_filter;
        NotificationEvent m_event;
        bool m_matches;
    } table[] = {
        {"property", property, property, true},
        {"property on another camera", property, PropertyEvent(NotificationKind::PropertyChanged, 2, 10), false},
        {"another property", property, PropertyEvent(NotificationKind::PropertyChanged, 1, 11), false},
        {"value filter, specification event", property, specification, false},
        {"specification filter, value event", specification, property, false},
        {"camera event", imageReady, CameraEvent(CameraEventId::ImageReady, 1), true},
        {"another camera event", imageReady, CameraEvent(CameraEventId::Disconnected, 1), false},
        {"camera event on another camera", imageReady, CameraEvent(CameraEventId::ImageReady, 2), false},
        {"camera filter, SDK event with same ids", imageReady, SdkEvent(SdkEventId::Undefined, 1), false},
        {"SDK event on any camera", SdkEvent(SdkEventId::CameraFound), SdkEvent(SdkEventId::CameraFound, 4), true},
        {"another SDK event", SdkEvent(SdkEventId::CameraFound), SdkEvent(SdkEventId::CameraRemoved), false},
        {"SDK filter, camera event", SdkEvent(SdkEventId::Undefined), CameraEvent(CameraEventId::Undefined, 1), false},
        {"none matches none", NotificationEvent(), NotificationEvent(), true},
        {"none matches nothing else", NotificationEvent(), property, false},
    };
    for (const auto& row : table) {
        // Names the row in a failure message, which EXPECT_EQ inside a loop would not otherwise
        // show.
        SCOPED_TRACE(row.m_name);
        EXPECT_EQ(Quon::CameraSdkC::Matches(row.m_filter, row.m_event), row.m_matches);
    }
}

// Kind 9 lies outside the enumeration. Both Matches and HasCameraId throw std::runtime_error for
// it. HasCameraId also throws for the default None kind, although Matches accepts None against
// None.
TEST(NotificationMatch, UnknownKindsAreRefused)
{
    NotificationEvent unknown;
    unknown.m_kind = static_cast<NotificationKind>(9);
    EXPECT_THROW(Quon::CameraSdkC::Matches(unknown, NotificationEvent()), std::runtime_error);
    EXPECT_THROW(Quon::CameraSdkC::HasCameraId(unknown), std::runtime_error);
    EXPECT_THROW(Quon::CameraSdkC::HasCameraId(NotificationEvent()), std::runtime_error);
    EXPECT_TRUE(Quon::CameraSdkC::HasCameraId(CameraEvent(CameraEventId::ImageReady, 1)));
    EXPECT_FALSE(Quon::CameraSdkC::HasCameraId(SdkEvent(SdkEventId::CameraFound)));
}

// Only ImageTransferProgress shows a progress, and only PropertyAdded shows a property id. Unknown
// ids are printed as numbers. Connection type 1 prints as [USB], and 4 prints as [IP: address].
TEST(NotificationText, DescribesEachKind)
{
    NotificationEvent found = SdkEvent(SdkEventId::CameraFound);
    found.m_cameraInfo.m_name = "Q1";
    found.m_cameraInfo.m_serialNumber = "AB123456";
    found.m_cameraInfo.m_connectionType = 1;
    // No serial number is set, so the expected text has empty parentheses after the name.
    NotificationEvent removedIp = SdkEvent(SdkEventId::CameraRemoved);
    removedIp.m_cameraInfo.m_name = "Q2";
    removedIp.m_cameraInfo.m_connectionType = 4;
    removedIp.m_cameraInfo.m_ipAddress = "10.0.0.2";
    NotificationEvent added = CameraEvent(CameraEventId::PropertyAdded, 3);
    added.m_propertyId = 42;
    // Kind 7 is unknown. EventText returns a text for it rather than throwing as Matches does.
    NotificationEvent unknownKind;
    unknownKind.m_kind = static_cast<NotificationKind>(7);

    const struct {
        NotificationEvent m_event;
        const char* m_text;
    } table[] = {
        {PropertyEvent(NotificationKind::PropertyChanged, 2, 5),
         "Notification Property event with PropertyId: 5 and CameraId: 2"},
        {PropertyEvent(NotificationKind::PropertySpecificationChanged, 2, 5),
         "Notification SpecificationChange event for PropertyId: 5 and CameraId: 2"},
        {Quon::CameraSdkC::MakeCameraEvent(CameraEventId::ImageTransferProgress, 1, 40),
         "Notification Camera event ImageTransferProgress on CameraId: 1, progress 40%"},
        {added, "Notification Camera event PropertyAdded on CameraId: 3, PropertyId: 42"},
        {CameraEvent(CameraEventId::ImageReady, 1), "Notification Camera event ImageReady on CameraId: 1"},
        {CameraEvent(static_cast<CameraEventId>(10), 1),
         "Notification Camera event Unknown Camera event Id: 10 on CameraId: 1"},
        {found, "Notification SDK event CameraFound: Q1(AB123456) [USB]"},
        {removedIp, "Notification SDK event CameraRemoved: Q2() [IP: 10.0.0.2]"},
        {SdkEvent(SdkEventId::CameraOpened, 3), "Notification SDK event CameraOpened with CameraId: 3"},
        {SdkEvent(static_cast<SdkEventId>(5)), "Notification SDK event Unknown SDK event Id: 5"},
        {unknownKind, "Notification Unknown notification event type"},
    };
    // No SCOPED_TRACE is needed here, because a failed EXPECT_EQ prints the expected text, which
    // identifies the row.
    for (const auto& row : table) {
        EXPECT_EQ(Quon::CameraSdkC::EventText(row.m_event), row.m_text);
    }
}

// A subscription is keyed by listener id and filter. The same filter under listener 1 is a new
// entry, and a repeat under listener 0 returns false.
TEST(NotificationList, TheSameFilterOncePerListener)
{
    NotificationList list;
    auto first = std::make_shared<NotificationQueue>();
    auto second = std::make_shared<NotificationQueue>();
    const auto filter = CameraEvent(CameraEventId::ImageReady, 1);
    EXPECT_TRUE(list.AddNotification(0, first, filter));
    EXPECT_FALSE(list.AddNotification(0, first, filter));
    EXPECT_TRUE(list.AddNotification(1, second, filter));

    // One matching dispatch puts one event into each subscribed queue.
    list.Dispatch(CameraEvent(CameraEventId::ImageReady, 1));
    EXPECT_EQ(Drain(*first).size(), 1u);
    EXPECT_EQ(Drain(*second).size(), 1u);

    // Removal names the listener id and filter, not the queue. A second removal finds nothing and
    // returns false.
    EXPECT_TRUE(list.RemoveNotification(0, filter));
    EXPECT_FALSE(list.RemoveNotification(0, filter));
    list.Dispatch(CameraEvent(CameraEventId::ImageReady, 1));
    EXPECT_TRUE(Drain(*first).empty());
    EXPECT_EQ(Drain(*second).size(), 1u);

    NotificationEvent unknown;
    unknown.m_kind = static_cast<NotificationKind>(9);
    // Adding refuses an unknown kind with the same exception that Matches throws.
    EXPECT_THROW(list.AddNotification(0, first, unknown), std::runtime_error);
}

TEST(NotificationList, DispatchReachesOnlyMatchingSubscriptions)
{
    NotificationList list;
    auto queue = std::make_shared<NotificationQueue>();
    list.AddNotification(0, queue, PropertyEvent(NotificationKind::PropertyChanged, 1, 10));
    list.AddNotification(0, queue, SdkEvent(SdkEventId::CameraFound));
    // Each of these three differs from a filter in exactly one field: the property id, the kind,
    // or the SDK event id. So none is delivered.
    list.Dispatch(PropertyEvent(NotificationKind::PropertyChanged, 1, 11));
    list.Dispatch(PropertyEvent(NotificationKind::PropertySpecificationChanged, 1, 10));
    list.Dispatch(SdkEvent(SdkEventId::CameraRemoved));
    EXPECT_TRUE(Drain(*queue).empty());

    list.Dispatch(PropertyEvent(NotificationKind::PropertyChanged, 1, 10));
    // No filter covers camera events, so this one is dropped. The two events delivered arrive in
    // dispatch order.
    list.PostCameraEvent(1, CameraEventId::ImageReady);
    list.Dispatch(SdkEvent(SdkEventId::CameraFound));
    const auto events = Drain(*queue);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].m_kind, NotificationKind::PropertyChanged);
    EXPECT_EQ(events[1].m_kind, NotificationKind::SdkEvent);

    // Drops every subscription of listener 0 at once.
    list.RemoveListener(0);
    list.Dispatch(SdkEvent(SdkEventId::CameraFound));
    EXPECT_TRUE(Drain(*queue).empty());
}

TEST(NotificationList, CatchAllAddsOneCopyBesideEachMatchingFilter)
{
    NotificationList list;
    auto queue = std::make_shared<NotificationQueue>();
    list.AddNotification(0, queue, CameraEvent(CameraEventId::ImageReady, 1));
    list.SetCatchAll(true, 0, queue);
    // A second SetCatchAll with the same listener does not add a second entry. The single-copy
    // counts below depend on this.
    list.SetCatchAll(true, 0, queue); // still one catch-all entry

    // The filter and the catch-all both match this event, so the queue gets two copies.
    list.PostCameraEvent(1, CameraEventId::ImageReady);
    const auto matched = Drain(*queue);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].m_cameraEvent, CameraEventId::ImageReady);
    // A posted camera event carries property id 0 and progress 255, the same as a default event.
    EXPECT_EQ(matched[0].m_propertyId, 0);
    EXPECT_EQ(matched[0].m_progress, 255);

    list.Dispatch(SdkEvent(SdkEventId::CameraOpened, 1));
    // Only the catch-all takes an SDK event, so one copy arrives.
    EXPECT_EQ(Drain(*queue).size(), 1u);

    list.SetCatchAll(false, 0, queue);
    list.Dispatch(SdkEvent(SdkEventId::CameraOpened, 1));
    EXPECT_TRUE(Drain(*queue).empty());
    // With the catch-all off, only the ImageReady filter is left, and it gives one copy.
    list.PostCameraEvent(1, CameraEventId::ImageReady);
    EXPECT_EQ(Drain(*queue).size(), 1u);
}
