#pragma once
// Win32Posix internal: the device notification registrations of windows
// (RegisterDeviceNotificationW), and the sending of device-interface events to them. Lives for
// the whole process.

#include "Win32PosixMessages.h"

#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class DeviceNotificationRegistry {
public:
    static DeviceNotificationRegistry& Instance();

    HDEVNOTIFY Register(HWND window, bool allClasses, const GUID& interfaceClass);
    bool Unregister(HDEVNOTIFY registration);

    // Sends WM_DEVICECHANGE with a device-interface record to every window registered for the
    // class, into the queue of the window's thread.
    void Broadcast(WPARAM event, const GUID& interfaceClass, const std::wstring& name);

private:
    DeviceNotificationRegistry() = default;

    struct Registration {
        uintptr_t id;
        HWND window;
        bool allClasses;
        GUID interfaceClass;
    };

    std::mutex m_mutex;
    std::vector<Registration> m_registrations;
    uintptr_t m_nextId = 0x2000;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
