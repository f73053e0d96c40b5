/*
 * Holds a type code and a byte payload. A payload no larger than kInlineSize lives in the inline
 * array, and a larger one lives in its own heap block; IsOnHeap tells which. Copies duplicate any
 * heap block, and Clear frees it and zeroes the inline bytes. SetData requires at least one
 * element of the type's size. The GetValue overloads read the first element and widen it into the
 * requested C++ type.
 */
#include "VrexValue.h"

#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <cstddef>
#include <cstring>

namespace Quon {
namespace Vrex {

namespace {

// A new heap block holding a copy of `size` bytes.
std::uint8_t* CopyToHeap(const std::uint8_t* data, std::uint64_t size)
{
    // The block is released with delete[] by Clear or SetData.
    auto* block = new std::uint8_t[static_cast<std::size_t>(size)];
    std::memcpy(block, data, static_cast<std::size_t>(size));
    return block;
}

} // namespace

Value::Value(std::uint32_t type) : m_type(type) {}

Value::Value(std::uint32_t type, const void* data, std::uint64_t size) : m_type(type)
{
    SetData(data, size);
}

Value::Value(const Value& other) : m_type(other.m_type), m_flag(other.m_flag), m_size(other.m_size)
{
    // Each heap payload gets its own block, so two values never free the same one.
    if (other.IsOnHeap())
        m_pData = CopyToHeap(other.m_pData, other.m_size);
    else
        std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
}

Value& Value::operator=(const Value& other)
{
    // Without this check, an inline self-assignment would have Clear zero the bytes and then copy
    // those zeros back.
    if (this == &other)
        return *this;
    // The new block first: a failed allocation leaves the target as it was.
    std::uint8_t* block = other.IsOnHeap() ? CopyToHeap(other.m_pData, other.m_size) : nullptr;
    Clear();
    m_type = other.m_type;
    m_flag = other.m_flag;
    m_size = other.m_size;
    if (block != nullptr)
        m_pData = block;
    else
        std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
    return *this;
}

Value::~Value()
{
    Clear();
}

bool Value::operator==(const Value& other) const
{
    if (m_type != other.m_type || m_flag != other.m_flag || m_size != other.m_size)
        return false;
    // Payload bytes are compared whether they sit inline or on the heap; two empty values of the
    // same type and flag are equal without reading either payload.
    return m_size == 0 || std::memcmp(m_pData, other.m_pData, static_cast<std::size_t>(m_size)) == 0;
}

void Value::Clear()
{
    if (IsOnHeap())
        delete[] m_pData;
    // The value is left empty, pointing at its zeroed inline bytes, with its type unchanged.
    m_pData = m_inline;
    std::memset(m_inline, 0, sizeof(m_inline));
    m_flag = 0;
    m_size = 0;
}

void Value::SetType(std::uint32_t type)
{
    m_type = type;
    // The old payload is dropped because its bytes may not fit the new type's element size.
    Clear();
}

void Value::CheckType(std::uint32_t expectedType) const
{
    if (m_type != expectedType)
        ThrowWrongType();
}

void Value::SetData(const void* data, std::uint64_t size)
{
    // Null data counts as size 0, which passes the check below only for types whose element size
    // is 0.
    if (data == nullptr)
        size = 0;
    // At least one element is required, but a whole number of elements is not: for type 5 (element
    // size 4), size 3 throws, while 4 and 6 are accepted.
    if (size < GetElementSize(m_type))
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidSize), QUON_SOURCE_LOCATION,
                                      nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size > kInlineSize) {
        // Copied before the old block goes, so that a value may be set from its own data.
        std::uint8_t* block = CopyToHeap(bytes, size);
        if (IsOnHeap())
            delete[] m_pData;
        m_pData = block;
    } else {
        // The bytes are copied to a temporary before any heap block is freed, in case data points
        // into this value's own block. The rest of the inline array stays zero.
        std::uint8_t small[kInlineSize] = {};
        if (size > 0)
            std::memcpy(small, bytes, static_cast<std::size_t>(size));
        if (IsOnHeap())
            delete[] m_pData;
        std::memcpy(m_inline, small, sizeof(m_inline));
        m_pData = m_inline;
    }
    m_size = size;
}

template <typename Stored, typename Target>
void Value::ReadFirstElement(Target& target) const
{
    // A value shorter than one element holds at most 8 bytes, all inline, the rest of them zero.
    Stored element;
    // Copies sizeof(Stored) bytes from the start of the payload and converts them to the target
    // type.
    std::memcpy(&element, m_pData, sizeof(element));
    target = static_cast<Target>(element);
}

void Value::GetValue(std::int16_t& target) const
{
    // Each overload accepts only the codes whose element converts without loss: code 3 read as
    // int64 takes two bytes and sign-extends them, so FF FF gives -1, while an unsigned code here
    // throws.
    switch (m_type) {
    case 1: ReadFirstElement<std::int8_t>(target); break;
    case 3: ReadFirstElement<std::int16_t>(target); break;
    default: ThrowWrongType();
    }
}

void Value::GetValue(std::uint16_t& target) const
{
    switch (m_type) {
    case 2: ReadFirstElement<std::uint8_t>(target); break;
    case 4: ReadFirstElement<std::uint16_t>(target); break;
    default: ThrowWrongType();
    }
}

void Value::GetValue(std::int32_t& target) const
{
    switch (m_type) {
    case 1: ReadFirstElement<std::int8_t>(target); break;
    case 3: ReadFirstElement<std::int16_t>(target); break;
    case 5: ReadFirstElement<std::int32_t>(target); break;
    default: ThrowWrongType();
    }
}

void Value::GetValue(std::uint32_t& target) const
{
    switch (m_type) {
    case 2: ReadFirstElement<std::uint8_t>(target); break;
    case 4: ReadFirstElement<std::uint16_t>(target); break;
    case 6: ReadFirstElement<std::uint32_t>(target); break;
    default: ThrowWrongType();
    }
}

void Value::GetValue(std::int64_t& target) const
{
    switch (m_type) {
    case 1: ReadFirstElement<std::int8_t>(target); break;
    case 3: ReadFirstElement<std::int16_t>(target); break;
    case 5: ReadFirstElement<std::int32_t>(target); break;
    case 7: ReadFirstElement<std::int64_t>(target); break;
    default: ThrowWrongType();
    }
}

void Value::GetValue(std::uint64_t& target) const
{
    switch (m_type) {
    case 2: ReadFirstElement<std::uint8_t>(target); break;
    case 4: ReadFirstElement<std::uint16_t>(target); break;
    case 6: ReadFirstElement<std::uint32_t>(target); break;
    case 8: ReadFirstElement<std::uint64_t>(target); break;
    default: ThrowWrongType();
    }
}

void Value::GetValue(double& target) const
{
    switch (m_type) {
    case 9: ReadFirstElement<float>(target); break;
    case 10: ReadFirstElement<double>(target); break;
    default: ThrowWrongType();
    }
}

// Returns the element size of each type code. An unknown code is logged and yields 0, so SetData
// then accepts any size for it, including none.
std::uint64_t Value::GetElementSize(std::uint32_t type)
{
    switch (type) {
    case 0: case 20:
        return 0;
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
    default:
        Universal::LogWarning(L"Unknown Vrex value type %u", type);
        return 0;
    }
}

void Value::ThrowWrongType()
{
    Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidDataType), QUON_SOURCE_LOCATION,
                                  nullptr);
}

} // namespace Vrex
} // namespace Quon
