#pragma once
// PropertyValue: one typed value of a camera property as the client reads and sets it. The
// type says which member holds the payload; the label is the camera's display text for entries
// of a property's value list.

#include "OstradExport.h"
#include "SdkValues.h"

#include <cstdint>
#include <string>

namespace Quon {
namespace CameraSdk {

// The value type of a property. 10, 14, 15 and 17 are not used.
enum class PropertyType : std::uint32_t {
    Undefined = 0,
    Bool = 1,         // m_integer, non-zero is true
    Int32 = 2,        // m_integer
    UInt32 = 3,       // m_integer
    Int64 = 4,        // m_integer
    UInt64 = 5,       // m_integer
    Double = 6,       // m_double
    String = 7,       // m_text
    Enum = 8,         // m_integer
    Point = 9,        // m_point
    Area = 11,        // m_area
    AreaFloat = 12,   // m_areaFloat
    Rect = 13,        // m_rect
    Color = 16,       // m_color
    ColorArgb = 18,   // m_color
    Range = 19,       // m_range
    RangeFloat = 20,  // m_rangeFloat
    Time = 21,        // m_integer
};

struct OSTRAD_API PropertyValue {
    PropertyValue() = default;
    PropertyValue(int value);                 // Int32
    PropertyValue(std::int64_t value);        // Int64
    PropertyValue(double value);              // Double
    PropertyValue(const std::string& value);  // String
    static PropertyValue CreateEnum(unsigned int value);

    // "(" + the type's label + ") : " + the payload, e.g. "(Float) : 3.5"; a type without
    // label gives "(Unsupported type) Type Id: " and the number.
    std::string ToString() const;
    // The label when there is one, otherwise the payload as text ("?" for unknown types).
    std::string StringValue() const;

    PropertyType m_type = PropertyType::Undefined;
    std::int64_t m_integer = 0;
    double m_double = 0.0;
    std::string m_text;
    ValuePoint m_point;
    ValueColorFloat m_color;
    ValueArea m_area;
    ValueAreaFloat m_areaFloat;
    ValueRect m_rect;
    ValueRange m_range;
    ValueRangeFloat m_rangeFloat;
    std::string m_label;
};

} // namespace CameraSdk
} // namespace Quon
