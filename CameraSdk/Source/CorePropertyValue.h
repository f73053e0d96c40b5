#pragma once
// The C-style core's form of a property value: the exported PropertyValue with its two texts
// as IStrings. A value owns its texts unless it is a copy or handed them over (to a Vector):
// an owning value releases them when it goes, so each text is released exactly once.

#include "QuonCameraSdk/PropertyValue.h"
#include "QuonCameraSdk/SdkValues.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

class IString;

struct PropertyValue {
    PropertyValue() = default;
    // A copy shares the texts without owning them; it must not outlive the owner.
    PropertyValue(const PropertyValue& other);
    PropertyValue& operator=(const PropertyValue& other);
    // A move takes the ownership along.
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
    // Mutable because handing the texts over to a Vector happens through a const reference.
    mutable bool m_ownsTexts = true;

private:
    void CopyFields(const PropertyValue& other);
};

// Releases both texts and leaves the value without them.
void ReleaseTexts(PropertyValue& value);
// The value stops owning its texts; whoever took a copy releases them.
void HandOverTexts(const PropertyValue& value);

// Whether values of the type keep their payload in m_integer.
bool HoldsInteger(CameraSdk::PropertyType type);

// Equal types and equal payloads; doubles in areas and ranges within 0.001. A type without a
// comparison is logged and never equal.
bool AreEqual(const PropertyValue& a, const PropertyValue& b);

} // namespace CameraSdkC
} // namespace Quon
