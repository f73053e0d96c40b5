/*
 * Turns SDK notifications into console text and lets the demo block until a chosen event arrives.
 * WaitFor takes events from the owned listener until a deadline, hands each to Print, and stops at
 * the first one the test accepts. Print redraws image-transfer progress in place on one line. It
 * writes any other event as its own line from Describe, ending an unfinished progress line first.
 * m_progressShown records whether the cursor sits on such a line.
 */
#include "EventPrinter.h"

#include <algorithm>

using namespace Quon::CameraSdk;

namespace OstradDemo {

namespace {

const char* SdkEventName(SdkEventId id)
{
    switch (id) {
    case SdkEventId::CameraFound: return "camera found";
    case SdkEventId::CameraRemoved: return "camera removed";
    case SdkEventId::CameraOpened: return "camera opened";
    case SdkEventId::CameraClosed: return "camera closed";
    default: return "unknown SDK event";
    }
}

const char* CameraEventName(CameraEventId id)
{
    switch (id) {
    case CameraEventId::ImageTransferBegin: return "image transfer begins";
    case CameraEventId::ImageTransferProgress: return "image transfer progress";
    case CameraEventId::ImageReady: return "image ready";
    case CameraEventId::Disconnected: return "disconnected";
    case CameraEventId::LiveViewStarted: return "live view started";
    case CameraEventId::LiveViewStopped: return "live view stopped";
    case CameraEventId::NewLiveViewImage: return "new live-view image";
    case CameraEventId::PropertyAdded: return "property added";
    case CameraEventId::PropertyRemoved: return "property removed";
    default: return "unknown camera event";
    }
}

bool IsTransferProgress(const NotificationEvent& event)
{
    return event.m_kind == NotificationKind::CameraEvent &&
           (event.m_cameraEvent == CameraEventId::ImageTransferBegin ||
            event.m_cameraEvent == CameraEventId::ImageTransferProgress);
}

// Formats the id's bit pattern as unsigned hex, so -1 shows as 0xFFFFFFFF rather than with a sign.
std::string Hex(std::int32_t id)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", static_cast<unsigned int>(id));
    return text;
}

} // namespace

EventPrinter::EventPrinter(std::FILE* output) : m_output(output) {}

std::string EventPrinter::Describe(const NotificationEvent& event)
{
    const std::string camera = "camera " + std::to_string(event.m_cameraId);
    switch (event.m_kind) {
    case NotificationKind::PropertyChanged:
        return camera + ": property " + Hex(event.m_propertyId) + " changed";
    case NotificationKind::PropertySpecificationChanged:
        return camera + ": property " + Hex(event.m_propertyId) + " changed its description";
    case NotificationKind::CameraEvent: {
        std::string text = camera + ": " + CameraEventName(event.m_cameraEvent);
        // Camera events carrying kNoProgress get no percentage.
        if (event.m_progress != NotificationEvent::kNoProgress) {
            text += " " + std::to_string(event.m_progress) + "%";
        }
        if (event.m_cameraEvent == CameraEventId::PropertyAdded ||
            event.m_cameraEvent == CameraEventId::PropertyRemoved) {
            text += " " + Hex(event.m_propertyId);
        }
        return text;
    }
    case NotificationKind::SdkEvent: {
        std::string text = SdkEventName(event.m_sdkEvent);
        const CameraInfo& info = event.m_cameraInfo;
        if (info.m_valid) {
            text += ": " + info.m_name + " (" + info.m_serialNumber + ")" +
                    (info.m_ipAddress.empty() ? " [USB]" : " [IP " + info.m_ipAddress + "]");
        }
        // Negative camera ids are left out of the text.
        if (event.m_cameraId >= 0) {
            text += ", " + camera;
        }
        return text;
    }
    default:
        return "event of unknown kind " + std::to_string(static_cast<unsigned int>(event.m_kind));
    }
}

// percent must be at most 100, which Print ensures. With 37, 37*40/100 = 14 '#' and 26 spaces are
// drawn, and the leading '\r' puts each bar over the previous one.
void EventPrinter::DrawProgress(unsigned int percent)
{
    constexpr unsigned int kWidth = 40;
    const unsigned int filled = percent * kWidth / 100;
    std::fprintf(m_output, "\r  receiving [%s%s] %3u%%", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent);
    m_progressShown = true;
}

void EventPrinter::Print(const NotificationEvent& event)
{
    // Progress values above 100 are not drawn; they are printed as an ordinary event line.
    if (IsTransferProgress(event) && event.m_progress <= 100) {
        DrawProgress(event.m_progress);
    } else {
        // Progress is reported at most every 100 ms: a fast transfer ends before the bar is full.
        if (m_progressShown && event.m_kind == NotificationKind::CameraEvent &&
            event.m_cameraEvent == CameraEventId::ImageReady) {
            DrawProgress(100);
        }
        EndProgressLine();
        std::fprintf(m_output, "  event: %s\n", Describe(event).c_str());
    }
    // Flushed on every event so that a bar without a newline shows at once.
    std::fflush(m_output);
}

void EventPrinter::EndProgressLine()
{
    if (m_progressShown) {
        std::fputc('\n', m_output);
        m_progressShown = false;
    }
}

// The remaining time is recomputed on each pass, so the timeout bounds the whole wait rather than
// each event. Every event is printed, including those the test rejects. With an empty test none is
// accepted, and the call runs until the deadline.
bool EventPrinter::WaitFor(const EventTest& test, std::chrono::milliseconds timeout, NotificationEvent* found)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        NotificationEvent event;
        // A time-out of 0 would wait without limit: at least 1 ms.
        if (left.count() <= 0 ||
            !m_listener.WaitForNotification(event, static_cast<unsigned int>(std::max<long long>(left.count(), 1)))) {
            return false;
        }
        Print(event);
        if (test && test(event)) {
            if (found) {
                *found = event;
            }
            return true;
        }
    }
}

// The result is always false here and is dropped.
void EventPrinter::PrintFor(std::chrono::milliseconds duration)
{
    WaitFor(nullptr, duration);
}

} // namespace OstradDemo
