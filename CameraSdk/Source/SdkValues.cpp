/*
 * Defines equality for the SDK's value types. Integer-like structs compare field by field with ==,
 * while the float area and float range types go through Near, an absolute tolerance of 0.001.
 * ValueColorFloat compares its four channels with == and does not use the tolerance.
 */
#include "QuonCameraSdk/SdkValues.h"

#include <cmath>

namespace Quon {
namespace CameraSdk {

namespace {

bool Near(double a, double b)
{
    return std::fabs(a - b) < 0.001;
}

} // namespace

bool operator==(const ValuePoint& a, const ValuePoint& b)
{
    return a.m_x == b.m_x && a.m_y == b.m_y;
}

bool operator==(const ValueArea& a, const ValueArea& b)
{
    return a.m_width == b.m_width && a.m_height == b.m_height;
}

bool operator==(const ValueRect& a, const ValueRect& b)
{
    return a.m_x == b.m_x && a.m_y == b.m_y && a.m_width == b.m_width && a.m_height == b.m_height;
}

bool operator==(const ValueRange& a, const ValueRange& b)
{
    return a.m_min == b.m_min && a.m_max == b.m_max;
}

bool operator==(const Version& a, const Version& b)
{
    return a.m_major == b.m_major && a.m_minor == b.m_minor && a.m_patch == b.m_patch;
}

bool operator==(const ValueAreaFloat& a, const ValueAreaFloat& b)
{
    return Near(a.m_width, b.m_width) && Near(a.m_height, b.m_height);
}

bool operator==(const ValueRangeFloat& a, const ValueRangeFloat& b)
{
    return Near(a.m_min, b.m_min) && Near(a.m_max, b.m_max);
}

bool operator==(const ValueColorFloat& a, const ValueColorFloat& b)
{
    return a.m_alpha == b.m_alpha && a.m_red == b.m_red && a.m_green == b.m_green &&
           a.m_blue == b.m_blue;
}

} // namespace CameraSdk
} // namespace Quon
