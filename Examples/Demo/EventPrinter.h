#pragma once
// EventPrinter: takes the events of one listener, prints each one, and lets the demo wait for
// the event it needs next. Image-transfer progress is drawn as a progress bar on one line
// instead of a line per event. It owns its Listener; the client chooses what it hears through
// Events().

#include <QuonCameraSdk/Listener.h>
#include <QuonCameraSdk/NotificationEvent.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace OstradDemo {

class EventPrinter {
public:
    using EventTest = std::function<bool(const Quon::CameraSdk::NotificationEvent&)>;

    // Making the listener opens the SDK: this throws SdkException when that fails.
    explicit EventPrinter(std::FILE* output);

    Quon::CameraSdk::Listener& Events() { return m_listener; }

    // Prints the events that come until one passes the test, and gives that one back in found;
    // false when none did within the time-out.
    bool WaitFor(const EventTest& test, std::chrono::milliseconds timeout,
                 Quon::CameraSdk::NotificationEvent* found = nullptr);
    // Prints the events that come within the time, then returns.
    void PrintFor(std::chrono::milliseconds duration);
    // Ends the progress bar's line, if one is drawn, so that other output starts on a new line.
    void EndProgressLine();

    static std::string Describe(const Quon::CameraSdk::NotificationEvent& event);

private:
    void Print(const Quon::CameraSdk::NotificationEvent& event);
    void DrawProgress(unsigned int percent);

    Quon::CameraSdk::Listener m_listener;
    std::FILE* m_output;
    bool m_progressShown = false;
};

} // namespace OstradDemo
