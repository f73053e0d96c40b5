#pragma once
// BaseMonitor: the generic device-list monitor (thread "Device refresh") over any entry and
// filter type; the ZeroConf service monitor is one. A subclass supplies the enumerator and must
// Stop in its destructor.

#include "QuonPlatformDeviceEnum.h"
#include "QuonPlatformDeviceEnumMonitorCore.h"

namespace Quon {
namespace Platform {
namespace DeviceEnum {

template <class TMoniker, class TFilter>
class BaseMonitor : public MonitorCore<MonitorInterface<TMoniker, TFilter>, TMoniker, TFilter> {
public:
    std::vector<TFilter> GetFilter() override { return this->CopyFilters(); }

protected:
    BaseMonitor() : MonitorCore<MonitorInterface<TMoniker, TFilter>, TMoniker, TFilter>(Texts()) {}

private:
    static const MonitorTexts& Texts()
    {
        static const MonitorTexts texts = {L"Device refresh", L"Device monitor: notify callback not set.",
                                           L"Device refresh thread taking an unexpectedly long time to stop.",
                                           L"Device monitor: Ignoring exception thrown from notify callback."};
        return texts;
    }
};

} // namespace DeviceEnum
} // namespace Platform
} // namespace Quon
