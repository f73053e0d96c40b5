/*
 * Keeps the windows registered for device-interface notifications and sends them WM_DEVICECHANGE.
 * Register gives out ids that step by 4 and Unregister removes one by id, both under one mutex.
 * Broadcast copies the matching windows under that mutex, then builds a
 * DEV_BROADCAST_DEVICEINTERFACE_W record and sends it to each window that still exists, outside
 * the lock. The diagnostics count of registrations follows Register and Unregister.
 */
#include "Win32PosixDeviceNotificationRegistry.h"

#include "Win32PosixGuidText.h"
#include "Win32PosixMessageQueue.h"
#include "Win32PosixVirtualUsbDiagnostics.h"
#include "Win32PosixWindowObject.h"

#include <dbt.h>

#include <cstddef>
#include <algorithm>
#include <cstring>

namespace Quon {
namespace Platform {
namespace Win32Posix {

DeviceNotificationRegistry& DeviceNotificationRegistry::Instance()
{
    // Never destroyed: a device may be detached while the process exits.
    static DeviceNotificationRegistry* const registry = new DeviceNotificationRegistry();
    return *registry;
}

HDEVNOTIFY DeviceNotificationRegistry::Register(HWND window, bool allClasses, const GUID& interfaceClass)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids advance by 4 on each call, so two registrations never share an id while the counter
    // runs.
    const uintptr_t id = m_nextId;
    m_nextId += 4;
    m_registrations.push_back({id, window, allClasses, interfaceClass});
    ++VirtualUsbDiagnostics::Instance().registeredNotifications;
    return reinterpret_cast<HDEVNOTIFY>(id);
}

bool DeviceNotificationRegistry::Unregister(HDEVNOTIFY registration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown or already removed handle returns false and leaves the count unchanged.
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
        if (it->id == reinterpret_cast<uintptr_t>(registration)) {
            m_registrations.erase(it);
            --VirtualUsbDiagnostics::Instance().registeredNotifications;
            return true;
        }
    }
    return false;
}

void DeviceNotificationRegistry::Broadcast(WPARAM event, const GUID& interfaceClass, const std::wstring& name)
{
    // The targets are copied so that no lock is held while sending; a registration removed after
    // the copy still receives this event.
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Registration& registration : m_registrations) {
            if (registration.allClasses || SameGuid(registration.interfaceClass, interfaceClass))
                targets.push_back(registration.window);
        }
    }
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The size covers the header up to dbcc_name plus the name and its terminator: a 10-character
    // name adds 11 WCHARs.
    const size_t size = nameOffset + (name.size() + 1) * sizeof(WCHAR);
    for (HWND target : targets) {
        // A window destroyed since it registered is skipped.
        const std::shared_ptr<WindowObject> window = WindowObject::Find(target);
        if (!window)
            continue;
        // The buffer is never smaller than the whole struct, so a short name still leaves room for
        // a full header, while dbcc_size states the exact size.
        std::vector<unsigned char> record(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)), 0);
        DEV_BROADCAST_DEVICEINTERFACE_W header{};
        header.dbcc_size = static_cast<DWORD>(size);
        header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        header.dbcc_classguid = interfaceClass;
        std::memcpy(record.data(), &header, nameOffset);
        std::memcpy(record.data() + nameOffset, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        // Each window gets its own record, since the record is moved into Send.
        window->Queue().Send(target, WM_DEVICECHANGE, event, std::move(record));
    }
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
