#pragma once
// Records the notifications of a USB device monitor as "+path" (arrived) and "-path" (removed),
// lets a test wait for them, and can act inside the callback (on the refresh thread).

#include "QuonPlatformUsbDeviceMonitorInterface.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class DeviceNotifyRecorder {
public:
    using DeviceMonitorInterface = Quon::Platform::Usb::DeviceMonitorInterface;
    using DeviceMoniker_Win = Quon::Platform::Usb::DeviceMoniker_Win;

    // Registers the recorder as the monitor's callback.
    void Attach(DeviceMonitorInterface& monitor)
    {
        Quon::Universal::MemberFunctionObject2<DeviceNotifyRecorder, void, DeviceMonitorInterface::EnumNotify,
                                               const DeviceMoniker_Win*>
            callback(this, &DeviceNotifyRecorder::OnNotify);
        monitor.SetNotifyCallback(&callback);
    }

    void OnNotify(DeviceMonitorInterface::EnumNotify kind, const DeviceMoniker_Win* device)
    {
        const std::string path = device->m_devicePath.GetString();
        const std::string event = (kind == DeviceMonitorInterface::kNotify_Arrived ? "+" : "-") + path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        m_changed.notify_all();
        if (m_duringNotify)
            m_duringNotify(event);
        if (path == m_throwFor)
            throw std::runtime_error("callback failure");
    }

    // Waits (generously) until `count` notifications arrived and returns them.
    std::vector<std::string> WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= count; });
        return m_events;
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::string m_throwFor;
    // Called with each event after it is recorded; set before the monitor starts.
    std::function<void(const std::string& event)> m_duringNotify;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};
