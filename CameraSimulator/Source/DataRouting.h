#pragma once
// The simulator's current choice of what happens to received Data payloads, read by every
// link's reader for every Data packet and changed by tests at any time. Thread-safe.

#include "CameraSimulator.h"

#include <memory>
#include <mutex>

namespace Quon {
namespace Simulator {

class DataRouting {
public:
    struct Route {
        EnumDataMode mode = kDataMode_Message;
        // Shared so that a reader keeps the handler alive while a test replaces it.
        std::shared_ptr<const CameraSimulator::DataHandler> handler;
    };

    void Set(EnumDataMode mode, CameraSimulator::DataHandler handler);
    Route Current() const;

private:
    mutable std::mutex m_mutex;
    Route m_route;
};

} // namespace Simulator
} // namespace Quon
