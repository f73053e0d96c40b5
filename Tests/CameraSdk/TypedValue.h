#pragma once
// A value of the given type with every payload at zero, for the exported or the core record.

#include "QuonCameraSdk/PropertyValue.h"

template <typename Value>
Value Typed(Quon::CameraSdk::PropertyType type)
{
    Value value;
    value.m_type = type;
    return value;
}
