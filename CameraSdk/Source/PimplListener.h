#pragma once
// PimplListener: one registered listener, shared by the copies of a Listener. The registration
// ends when the last copy lets it go.

#include <cstdint>

namespace Quon {
namespace CameraSdk {

class PimplListener {
public:
    // Opens the SDK and registers a listener; throws an SdkException when that fails.
    PimplListener();
    PimplListener(const PimplListener&) = delete;
    PimplListener& operator=(const PimplListener&) = delete;
    // Deregisters; a failure is logged, not thrown.
    ~PimplListener();

    std::uint32_t Id() const { return m_listenerId; }

private:
    std::uint32_t m_listenerId = 0;
};

} // namespace CameraSdk
} // namespace Quon
