#pragma once
// The small value records that property values, live-view settings and the version are made
// of. Each is a plain copyable record whose members start at zero.

#include "OstradExport.h"

#include <cstdint>

namespace Quon {
namespace CameraSdk {

struct ValuePoint {
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
};

struct ValueArea {
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

struct ValueAreaFloat {
    double m_width = 0.0;
    double m_height = 0.0;
};

struct ValueRect {
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

struct ValueRange {
    std::int64_t m_min = 0;
    std::int64_t m_max = 0;
};

struct ValueRangeFloat {
    double m_min = 0.0;
    double m_max = 0.0;
};

struct ValueColorFloat {
    double m_alpha = 0.0;
    double m_red = 0.0;
    double m_green = 0.0;
    double m_blue = 0.0;
};

struct Version {
    std::uint32_t m_major = 0;
    std::uint32_t m_minor = 0;
    std::uint32_t m_patch = 0;
};

// Exact comparison of every member.
OSTRAD_API bool operator==(const ValuePoint& a, const ValuePoint& b);
OSTRAD_API bool operator==(const ValueArea& a, const ValueArea& b);
OSTRAD_API bool operator==(const ValueRect& a, const ValueRect& b);
OSTRAD_API bool operator==(const ValueRange& a, const ValueRange& b);
OSTRAD_API bool operator==(const Version& a, const Version& b);
// Members that differ by less than 0.001 count as equal.
OSTRAD_API bool operator==(const ValueAreaFloat& a, const ValueAreaFloat& b);
OSTRAD_API bool operator==(const ValueRangeFloat& a, const ValueRangeFloat& b);
// Exact comparison; a NaN member is never equal.
OSTRAD_API bool operator==(const ValueColorFloat& a, const ValueColorFloat& b);

} // namespace CameraSdk
} // namespace Quon
