/*
 * Keeps the route under m_mutex: Set rejects the handler mode without a handler and wraps the
 * handler before locking, and Current returns a copy that readers use unlocked.
 */
#include "DataRouting.h"

#include <stdexcept>
#include <utility>

namespace Quon {
namespace Simulator {

void DataRouting::Set(EnumDataMode mode, CameraSimulator::DataHandler handler)
{
    if (mode == kDataMode_Handler && !handler)
        throw std::invalid_argument("kDataMode_Handler needs a data handler");
    Route route{mode, std::make_shared<const CameraSimulator::DataHandler>(std::move(handler))};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_route = std::move(route);
}

DataRouting::Route DataRouting::Current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_route;
}

} // namespace Simulator
} // namespace Quon
