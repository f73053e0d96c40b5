#include "PatternCache.h"

#include "SimulatedContent.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

namespace {

// Generated in runs of 256 bytes, within which only the lowest byte of the index changes.
constexpr std::size_t kRun = 256;

} // namespace

PatternCache::Pattern PatternCache::AtLeast(std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pattern->size() >= size)
        return m_pattern;
    auto pattern = std::make_shared<std::vector<std::uint8_t>>(size);
    std::uint8_t* bytes = pattern->data();
    for (std::size_t start = 0; start < size; start += kRun) {
        const std::uint8_t high = SimulatedContent::PatternByte(start);
        const std::size_t run = std::min(kRun, size - start);
        for (std::size_t i = 0; i < run; ++i)
            bytes[start + i] = std::uint8_t(high ^ i);
    }
    m_pattern = std::move(pattern);
    return m_pattern;
}

} // namespace Simulator
} // namespace Quon
