#pragma once
// Test fixture: records what a device manager reports as "+label" (arrived) and "-label"
// (removed), the label being a TCP camera's name or a USB camera's interface path; keeps the
// monikers, lets a test wait for events from the monitors' threads, and can throw from the
// callback for chosen labels. Declare it before the manager, which calls it until it stops.

#include "QuonUniversalMemberFunctionObject.h"
#include "VrexTransportDeviceManager.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Test {

class DeviceManagerRecorder {
public:
    using DeviceManager = Vrex::Transport::DeviceManager;

    void Attach(DeviceManager& manager)
    {
        Universal::MemberFunctionObject2<DeviceManagerRecorder, void, DeviceManager::EnumNotify,
                                         const Vrex::Transport::DeviceMoniker*>
            callback(this, &DeviceManagerRecorder::OnNotify);
        manager.SetNotifyCallback(&callback);
    }

    static std::string Label(const Vrex::Transport::DeviceMoniker& moniker)
    {
        return moniker.m_type == Vrex::Transport::kDeviceType_Tcp ? moniker.m_tcp.m_name.GetString()
                                                                  : moniker.m_usb.m_devicePath.GetString();
    }

    void OnNotify(DeviceManager::EnumNotify kind, const Vrex::Transport::DeviceMoniker* moniker)
    {
        const std::string label = Label(*moniker);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back((kind == DeviceManager::kNotify_Arrived ? "+" : "-") + label);
            m_monikers.push_back(*moniker);
        }
        m_changed.notify_all();
        if (m_throwFor)
            m_throwFor(label);
    }

    // Waits (generously) until `count` events arrived and returns them all.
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

    // The moniker of the latest event with this label.
    Vrex::Transport::DeviceMoniker MonikerOf(const std::string& label)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_monikers.rbegin(); it != m_monikers.rend(); ++it) {
            if (Label(*it) == label)
                return *it;
        }
        return Vrex::Transport::DeviceMoniker();
    }

    // Called with each label inside the callback, after recording; may throw. Set before use.
    std::function<void(const std::string& label)> m_throwFor;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<Vrex::Transport::DeviceMoniker> m_monikers;
};

} // namespace Test
} // namespace Quon
