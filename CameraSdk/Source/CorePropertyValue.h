#pragma once
// The C-style core's form of a property value: the exported PropertyValue with its two texts
// as IStrings. A value owns its texts and releases them when it goes. A copy owns copies of
// them (see CopyString) and a move takes them along, so however values are passed on (into and
// out of a Vector, into a specification) each text has one holder and is released once.

#include "QuonCameraSdk/PropertyValue.h"
#include "QuonCameraSdk/SdkValues.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

class IString;

struct PropertyValue {
    PropertyValue() = default;
    // Copying throws std::exception when a text cannot be copied; the target stays as it was.
    PropertyValue(const PropertyValue& other);
    PropertyValue& operator=(const PropertyValue& other);
    // The source is left without texts.
    PropertyValue(PropertyValue&& other) noexcept;
    PropertyValue& operator=(PropertyValue&& other) noexcept;
    ~PropertyValue();

    CameraSdk::PropertyType m_type = CameraSdk::PropertyType::Undefined;
    std::int64_t m_integer = 0;
    double m_double = 0.0;
    IString* m_text = nullptr;
    CameraSdk::ValuePoint m_point;
    CameraSdk::ValueColorFloat m_color;
    CameraSdk::ValueArea m_area;
    CameraSdk::ValueAreaFloat m_areaFloat;
    CameraSdk::ValueRect m_rect;
    CameraSdk::ValueRange m_range;
    CameraSdk::ValueRangeFloat m_rangeFloat;
    IString* m_label = nullptr;

private:
    // Every member but the texts.
    void CopyFields(const PropertyValue& other);
    void ReleaseTexts() noexcept;
};

// Whether values of the type keep their payload in m_integer.
bool HoldsInteger(CameraSdk::PropertyType type);

// Equal types and equal payloads; doubles in areas and ranges within 0.001. A type without a
// comparison is logged and never equal.
bool AreEqual(const PropertyValue& a, const PropertyValue& b);

} // namespace CameraSdkC
} // namespace Quon
