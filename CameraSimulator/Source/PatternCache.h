#pragma once
// The one buffer of the content pattern (SimulatedContent::PatternByte) that every image and
// live-view picture is cut from. It is generated for the largest size asked for and replaced by
// a larger one when needed; whoever holds a buffer keeps it alive, so a transfer in progress is
// never cut short by a larger request. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Quon {
namespace Simulator {

class PatternCache {
public:
    using Pattern = std::shared_ptr<const std::vector<std::uint8_t>>;

    // A pattern of at least `size` bytes; throws std::bad_alloc when so much cannot be had.
    Pattern AtLeast(std::size_t size);

private:
    std::mutex m_mutex;
    Pattern m_pattern = std::make_shared<const std::vector<std::uint8_t>>();
};

} // namespace Simulator
} // namespace Quon
