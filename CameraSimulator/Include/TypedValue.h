#pragma once
// A property value as the camera holds and sends it: a value type code and its bytes, exactly
// as they travel (little-endian, strings zero-filled to their element size). The factories
// build the bytes of each type from a native value, so a test states values plainly. A plain
// value that owns its bytes.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

// The value type codes with a fixed meaning.
enum EnumValueType : std::uint8_t {
    kValueType_None = 0,
    kValueType_Int8 = 1,
    kValueType_UInt8 = 2,
    kValueType_Int16 = 3,
    kValueType_UInt16 = 4,
    kValueType_Int32 = 5,
    kValueType_UInt32 = 6,
    kValueType_Int64 = 7,
    kValueType_UInt64 = 8,
    kValueType_Float32 = 9,
    kValueType_Float64 = 10,
    kValueType_Enum = 11,       // u32
    kValueType_Bool = 12,       // one byte
    kValueType_Time32 = 13,     // u32
    kValueType_Time64 = 14,     // u64
    kValueType_String = 20,     // any length
    kValueType_String32 = 21,   // 32 bytes, zero-filled
    kValueType_String80 = 22,   // 80 bytes, zero-filled
    kValueType_String256 = 23,  // 256 bytes, zero-filled
    kValueType_Point = 30,      // x, y: i32
    kValueType_Area = 34,       // width, height: i32
    kValueType_AreaFloat = 36,  // width, height: f32
    kValueType_Rect = 38,       // four i32
    kValueType_RgbFloat = 53,   // red, green, blue: f32
    kValueType_Range = 70,      // minimum, maximum: i32
    kValueType_RangeU32 = 71,   // minimum, maximum: u32
    kValueType_RangeFloat = 72, // minimum, maximum: f32
    kValueType_RangeDouble = 73 // minimum, maximum: f64
};

struct TypedValue {
    std::uint8_t type = kValueType_None;
    std::vector<std::uint8_t> bytes;

    static TypedValue Int8(std::int8_t value);
    static TypedValue UInt8(std::uint8_t value);
    static TypedValue Int16(std::int16_t value);
    static TypedValue UInt16(std::uint16_t value);
    static TypedValue Int32(std::int32_t value);
    static TypedValue UInt32(std::uint32_t value);
    static TypedValue Int64(std::int64_t value);
    static TypedValue UInt64(std::uint64_t value);
    static TypedValue Float32(float value);
    static TypedValue Float64(double value);
    static TypedValue Enum(std::uint32_t value);
    static TypedValue Bool(bool value);
    static TypedValue Time32(std::uint32_t value);
    static TypedValue Time64(std::uint64_t value);
    // One of the string types: type 20 holds the text as it is, the others zero-filled to their
    // element size. Throws std::invalid_argument for another type or a text that does not fit.
    static TypedValue Text(std::uint8_t type, const std::string& text);
    // Several 32-bit words, 32-bit floats or doubles of a composite type, in order.
    static TypedValue Words(std::uint8_t type, std::initializer_list<std::uint32_t> words);
    static TypedValue Floats(std::uint8_t type, std::initializer_list<float> values);
    static TypedValue Doubles(std::uint8_t type, std::initializer_list<double> values);

    // The size of one element of the type; 0 for types of any size and for unknown codes.
    static std::size_t ElementSize(std::uint8_t type);

    bool operator==(const TypedValue& other) const { return type == other.type && bytes == other.bytes; }
    bool operator!=(const TypedValue& other) const { return !(*this == other); }
};

} // namespace Simulator
} // namespace Quon
