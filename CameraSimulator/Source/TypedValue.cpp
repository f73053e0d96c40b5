/*
 * Encodes typed values as the byte strings carried in messages. Integers, enums, times and floats
 * are written little-endian at their type's width. Fixed-size strings are zero-padded to their
 * element size, and arrays become consecutive 4- or 8-byte elements. ElementSize gives the width
 * for each type code, and Text uses it to size and check a string.
 */
#include "TypedValue.h"

#include <cstring>
#include <stdexcept>

namespace Quon {
namespace Simulator {

namespace {

// The little-endian bytes of an integer.
std::vector<std::uint8_t> BytesOf(std::uint64_t value, std::size_t width)
{
    // Keeps the low `width` bytes, lowest first, so 0x1234 at width 2 gives 34 12 and any higher
    // bits are dropped.
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
    return bytes;
}

std::uint32_t BitsOf(float value)
{
    std::uint32_t bits = 0;
    // memcpy takes the bit pattern as stored, without a value conversion, so the float's exact
    // bits are encoded.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

std::uint64_t BitsOf(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TypedValue Of(std::uint8_t type, std::uint64_t value, std::size_t width)
{
    return TypedValue{type, BytesOf(value, width)};
}

} // namespace

TypedValue TypedValue::Int8(std::int8_t value)
{
    // A negative value sign-extends to 64 bits and BytesOf keeps the low byte, so -1 gives FF.
    return Of(kValueType_Int8, std::uint64_t(value), 1);
}

TypedValue TypedValue::UInt8(std::uint8_t value)
{
    return Of(kValueType_UInt8, value, 1);
}

TypedValue TypedValue::Int16(std::int16_t value)
{
    return Of(kValueType_Int16, std::uint64_t(value), 2);
}

TypedValue TypedValue::UInt16(std::uint16_t value)
{
    return Of(kValueType_UInt16, value, 2);
}

TypedValue TypedValue::Int32(std::int32_t value)
{
    return Of(kValueType_Int32, std::uint64_t(value), 4);
}

TypedValue TypedValue::UInt32(std::uint32_t value)
{
    return Of(kValueType_UInt32, value, 4);
}

TypedValue TypedValue::Int64(std::int64_t value)
{
    return Of(kValueType_Int64, std::uint64_t(value), 8);
}

TypedValue TypedValue::UInt64(std::uint64_t value)
{
    return Of(kValueType_UInt64, value, 8);
}

TypedValue TypedValue::Float32(float value)
{
    return Of(kValueType_Float32, BitsOf(value), 4);
}

TypedValue TypedValue::Float64(double value)
{
    return Of(kValueType_Float64, BitsOf(value), 8);
}

TypedValue TypedValue::Enum(std::uint32_t value)
{
    return Of(kValueType_Enum, value, 4);
}

TypedValue TypedValue::Bool(bool value)
{
    // true becomes the single byte 01, and false becomes 00.
    return Of(kValueType_Bool, value ? 1 : 0, 1);
}

TypedValue TypedValue::Time32(std::uint32_t value)
{
    return Of(kValueType_Time32, value, 4);
}

TypedValue TypedValue::Time64(std::uint64_t value)
{
    return Of(kValueType_Time64, value, 8);
}

TypedValue TypedValue::Text(std::uint8_t type, const std::string& text)
{
    if (type < kValueType_String || type > kValueType_String256)
        throw std::invalid_argument("TypedValue::Text: type " + std::to_string(type) + " is not a string type");
    // For kValueType_String the buffer is exactly the text's length, with no terminator. For a
    // fixed-size type it is ElementSize, so a 5-byte text in a 32-byte type is followed by 27 zero
    // bytes.
    const std::size_t size = type == kValueType_String ? text.size() : ElementSize(type);
    // A text of exactly the fixed size is accepted and then ends with no zero byte.
    if (text.size() > size)
        throw std::invalid_argument("TypedValue::Text: \"" + text + "\" is longer than " + std::to_string(size) +
                                    " bytes");
    TypedValue value{type, std::vector<std::uint8_t>(size, 0)};
    std::memcpy(value.bytes.data(), text.data(), text.size());
    return value;
}

TypedValue TypedValue::Words(std::uint8_t type, std::initializer_list<std::uint32_t> words)
{
    // The type is stored as given and is not checked against the 4-byte elements; an empty list
    // gives no bytes.
    TypedValue value{type, {}};
    for (const std::uint32_t word : words) {
        const std::vector<std::uint8_t> bytes = BytesOf(word, 4);
        value.bytes.insert(value.bytes.end(), bytes.begin(), bytes.end());
    }
    return value;
}

TypedValue TypedValue::Floats(std::uint8_t type, std::initializer_list<float> values)
{
    TypedValue value{type, {}};
    for (const float single : values) {
        // Each float is written as its 32-bit pattern, little-endian, one after another.
        const std::vector<std::uint8_t> bytes = BytesOf(BitsOf(single), 4);
        value.bytes.insert(value.bytes.end(), bytes.begin(), bytes.end());
    }
    return value;
}

TypedValue TypedValue::Doubles(std::uint8_t type, std::initializer_list<double> values)
{
    TypedValue value{type, {}};
    for (const double number : values) {
        const std::vector<std::uint8_t> bytes = BytesOf(BitsOf(number), 8);
        value.bytes.insert(value.bytes.end(), bytes.begin(), bytes.end());
    }
    return value;
}

std::size_t TypedValue::ElementSize(std::uint8_t type)
{
    // Text depends on this for fixed strings. A code in its accepted range that reaches the
    // default case gets size 0, so any nonempty text is rejected.
    switch (type) {
    case 1: case 2: case 12:
        return 1;
    case 3: case 4:
        return 2;
    case 50:
        return 3;
    case 5: case 6: case 9: case 11: case 13: case 55:
        return 4;
    case 51:
        return 6;
    case 7: case 8: case 10: case 14: case 30: case 31: case 32: case 34: case 35: case 36: case 56: case 70:
    case 71: case 72:
        return 8;
    case 52: case 53:
        return 12;
    case 33: case 37: case 38: case 39: case 40: case 57: case 58: case 73:
        return 16;
    case 54:
        return 24;
    case 21: case 41: case 59:
        return 32;
    case 22:
        return 80;
    case 23:
        return 256;
    default: // 0 and 20 take any length; the other codes are unknown
        return 0;
    }
}

} // namespace Simulator
} // namespace Quon
