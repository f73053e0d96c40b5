#pragma once
// A way for hosts to reach the simulated camera: it produces byte streams (one per host link)
// and hands each to the simulator through the sink, which takes ownership.

#include "ByteStreamInterface.h"

#include <functional>
#include <memory>
#include <string>

namespace Quon {
namespace Simulator {

class TransportInterface {
public:
    using StreamSink = std::function<void(std::unique_ptr<ByteStreamInterface>)>;

    virtual ~TransportInterface() = default;

    // Starts taking links; throws std::system_error when the transport cannot start.
    virtual void Start(StreamSink sink) = 0;
    // Stops taking links and joins the transport's threads. Streams already handed over stay
    // the simulator's; those of a USB device end, since stopping unplugs it.
    virtual void Stop() = 0;
    virtual std::string Description() const = 0;
};

} // namespace Simulator
} // namespace Quon
