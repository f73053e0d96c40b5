#pragma once
// DeviceMonitor_Win: the USB device monitor with hot-plug. Besides the refresh thread of its
// base it runs "USB device monitor", which keeps a hidden message-only window registered for
// device-interface arrival and removal and asks for a refresh whenever a USB interface of one
// of the filtered classes comes or goes. Owns its enumerator and both threads.

#include "QuonPlatformThread_Win.h"
#include "QuonPlatformUsbBaseDeviceMonitor.h"
#include "QuonPlatformUsbDeviceEnumerator_Win.h"

#include <windows.h>
#undef GetCurrentTime
#undef PostMessage

#include <vector>

namespace Quon {
namespace Platform {
namespace Usb {

class DeviceMonitor_Win : public BaseDeviceMonitor {
public:
    DeviceMonitor_Win();
    ~DeviceMonitor_Win() override;

    void SetFilter(const std::vector<DeviceEnumFilter_Win>& filters) override;
    void Start() override;
    void Stop() override;
    bool IsRunning() override;
    DeviceEnumeratorInterface& GetEnumerator() override { return m_enumerator; }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR subclassId, DWORD_PTR referenceData);
    void WindowThreadBody(Thread_Win& thread, void* user);
    void PumpMessages(Thread_Win& thread);
    void OnDeviceChange(WPARAM event, LPARAM data);

    DeviceEnumerator_Win m_enumerator;
    Thread_Win m_monitorThread;
    Mutex_Win m_guidMutex;
    std::vector<GUID> m_interfaceClasses;
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
