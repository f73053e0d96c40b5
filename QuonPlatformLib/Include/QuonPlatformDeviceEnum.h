#pragma once
// The interfaces of a device-list monitor over any kind of entry (devices, network services):
// the enumerator that lists the entries matching a filter list, and the monitor that keeps the
// current list, refreshes it on a thread of its own and tells one callback what was removed and
// what was added.

#include "QuonUniversalFunPtr_Template.h"

#include <vector>

namespace Quon {
namespace Platform {
namespace DeviceEnum {

template <class TMoniker, class TFilter>
class EnumeratorInterface {
public:
    // Clears `entries` and fills it with what matches `filters` now.
    virtual void Enumerate(std::vector<TMoniker>& entries, const std::vector<TFilter>& filters) = 0;
    virtual ~EnumeratorInterface() {}
};

template <class TMoniker, class TFilter>
class MonitorInterface {
public:
    enum EnumNotify { kNotify_Arrived = 0, kNotify_Removed = 1 };
    using NotifyCallback = Quon::Universal::FunctionInterface2<void, EnumNotify, const TMoniker*>;
    using Enumerator = EnumeratorInterface<TMoniker, TFilter>;

    // Keeps a clone of the callback (none when null or empty).
    virtual void SetNotifyCallback(const NotifyCallback* callback) = 0;
    virtual void SetFilter(const std::vector<TFilter>& filters) = 0;
    virtual std::vector<TFilter> GetFilter() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() = 0;
    virtual void GetDevices(std::vector<TMoniker>& entries) = 0;
    virtual void EnumerateDevices(std::vector<TMoniker>& entries) = 0;
    virtual void Refresh() = 0;
    virtual ~MonitorInterface() {}
};

} // namespace DeviceEnum
} // namespace Platform
} // namespace Quon
