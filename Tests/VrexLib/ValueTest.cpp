// Typed values: the element sizes of every type code, storing data inline and on the heap with
// the size checks, deep copies and comparison, and reading the first element into wider targets.

#include "MessageTestSupport.h"
#include "QuonUniversalModuleError.h"
#include "VrexValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Vrex::Value;

// These are the codes Value throws for a type it will not convert and for a size it will not
// store, compared with GetCode.
const std::uint32_t kInvalidDataType = 0x650002;
const std::uint32_t kInvalidSize = 0x650005;

// Inline data means GetData points into the Value object's own bytes, [&value, &value +
// sizeof(Value)); heap data points anywhere else.
bool HoldsDataInline(const Value& value)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&value);
    return value.GetData() >= begin && value.GetData() < begin + sizeof(Value);
}

// The module error code that `action` throws, or 0.
template <typename Action>
std::uint32_t ErrorCodeOf(Action action)
{
    // Unlike the std::function form in the transport tests, this takes the lambda by value as a
    // template.
    try {
        action();
    } catch (const Universal::ModuleError& error) {
        return error.GetCode();
    }
    return 0;
}

TEST(ValueTest, ElementSizeOfEveryTypeCode)
{
    // The protocol's table of element sizes, as groups of codes.
    const struct {
        std::uint64_t size;
        std::vector<std::uint32_t> codes;
    } table[] = {
        {0, {0, 20}},
        {1, {1, 2, 12}},
        {2, {3, 4}},
        {3, {50}},
        {4, {5, 6, 9, 11, 13, 55}},
        {6, {51}},
        {8, {7, 8, 10, 14, 30, 31, 32, 34, 35, 36, 56, 70, 71, 72}},
        {12, {52, 53}},
        {16, {33, 37, 38, 39, 40, 57, 58, 73}},
        {24, {54}},
        {32, {21, 41, 59}},
        {80, {22}},
        {256, {23}},
    };
    // The capture starts before the known codes are asked, so the empty check below shows that
    // none of them logs the unknown-type warning.
    LogCapture log;
    std::set<std::uint32_t> known;
    for (const auto& row : table) {
        for (const std::uint32_t code : row.codes) {
            EXPECT_EQ(row.size, Value::GetElementSize(code)) << "type " << code;
            known.insert(code);
        }
    }
    EXPECT_TRUE(LinesWith(log, L"Unknown Vrex value type").empty());

    // The unknown codes are every code from 0 to 73 missing from the table, plus four beyond it.
    std::vector<std::uint32_t> unknown = {74, 75, 1000, 0xFFFFFFFFu};
    for (std::uint32_t code = 0; code < 74; ++code) {
        if (known.count(code) == 0)
            unknown.push_back(code);
    }
    // This holds only if every table code is below 74, so the two lists cover 0 to 73 exactly
    // once, plus the four extras.
    EXPECT_EQ(74u + 4u, known.size() + unknown.size());
    for (const std::uint32_t code : unknown) {
        // The log is cleared for each code so that exactly one warning line, with its W prefix and
        // that code, can be matched. The result 0 equals that of types 0 and 20, so only the log
        // tells them apart.
        log.Clear();
        EXPECT_EQ(0u, Value::GetElementSize(code)) << "type " << code;
        const std::vector<std::wstring> expected = {L"W Unknown Vrex value type " + std::to_wstring(code)};
        EXPECT_EQ(expected, LinesWith(log, L"Unknown Vrex value type"));
    }
}

TEST(ValueTest, SetDataChecksTheSizeAgainstTheElement)
{
    const std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char* name;
        std::uint32_t type;
        const std::uint8_t* data;
        std::uint64_t size;
        bool accepted;
        std::uint64_t storedSize;
    };
    // Null data counts as size 0. A size below one element is refused, but a non-multiple is kept:
    // 5 bytes of the 4-byte type 6 are stored. Types with element size 0 (0, 15, 20) take any
    // size.
    const Case cases[] = {
        {"null data counts as none", 0, nullptr, 10, true, 0},
        {"null data is below one element", 6, nullptr, 10, false, 0},
        {"below one element", 6, bytes, 3, false, 0},
        {"not a multiple of the element", 6, bytes, 5, true, 5},
        {"exactly one element", 6, bytes, 4, true, 4},
        {"inline up to 8 bytes", 2, bytes, 8, true, 8},
        {"heap from 9 bytes", 2, bytes, 9, true, 9},
        {"any size for an unknown type", 15, bytes, 1, true, 1},
        {"none for a type of any size", 20, bytes, 0, true, 0},
        {"below the 256-byte element", 23, bytes, 12, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from other data, so that a refusal shows that nothing changed.
        const std::uint8_t previous[4] = {0xAA, 0xBB, 0xCC, 0xDD};
        Value value(c.type);
        // Only types whose element fits in 4 bytes are pre-filled; type 23's 256-byte element
        // would refuse them.
        if (Value::GetElementSize(c.type) <= sizeof(previous))
            value.SetData(previous, sizeof(previous));
        // This copy of the pre-filled value is what a refused SetData must leave unchanged.
        const Value before(value);

        const std::uint32_t code = ErrorCodeOf([&] { value.SetData(c.data, c.size); });
        if (!c.accepted) {
            EXPECT_EQ(kInvalidSize, code);
            EXPECT_TRUE(value == before);
            continue;
        }
        EXPECT_EQ(0u, code);
        EXPECT_EQ(c.storedSize, value.GetSize());
        // Sizes 0 to 8 stay inside the object, and 9 moves to the heap.
        EXPECT_EQ(c.storedSize <= 8, HoldsDataInline(value));
        if (c.storedSize > 0) {
            EXPECT_EQ(0, std::memcmp(bytes, value.GetData(), static_cast<std::size_t>(c.storedSize)));
        }
        // The rest of the inline buffer is zero.
        if (c.storedSize <= 8) {
            // In the null-data case the value first held 0xAA to 0xDD, so zeros in bytes 0 to 3
            // show that SetData wiped the old data too.
            for (std::size_t i = static_cast<std::size_t>(c.storedSize); i < 8; ++i)
                EXPECT_EQ(0, value.GetData()[i]) << "byte " << i;
        }
    }
}

TEST(ValueTest, CopiesAreDeepAndCompareEqual)
{
    const std::uint8_t nine[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    Value heap(2, nine, sizeof(nine));
    heap.SetFlag(1);
    const Value copy(heap);
    // Nine bytes are past the inline limit, so the copy gets its own heap buffer, not a shared
    // pointer.
    EXPECT_FALSE(HoldsDataInline(copy));
    EXPECT_NE(heap.GetData(), copy.GetData());
    EXPECT_TRUE(copy == heap);

    // Assignment clears the target first, between heap and inline data both ways.
    Value target(6, nine, 4);
    // The target goes from 4 inline bytes to 9 heap bytes; the next assignment takes it back
    // inline.
    target = heap;
    EXPECT_TRUE(target == heap);
    EXPECT_NE(heap.GetData(), target.GetData());
    const Value small(5, nine, 4);
    target = small;
    EXPECT_TRUE(target == small);
    EXPECT_TRUE(HoldsDataInline(target));

    // Self-assignment and setting a value from its own data keep the bytes.
    Value& alias = heap;
    // Assigning through the reference is a self-assignment, and the bytes must survive it.
    heap = alias;
    EXPECT_TRUE(heap == copy);
    // The source lies inside the heap buffer being replaced. Its 8 bytes must be copied before
    // that buffer is let go, and the result moves inline.
    heap.SetData(heap.GetData() + 1, 8);
    EXPECT_EQ(8u, heap.GetSize());
    EXPECT_EQ(0, std::memcmp(nine + 1, heap.GetData(), 8));
    EXPECT_TRUE(HoldsDataInline(heap));
}

TEST(ValueTest, EqualityLooksAtTypeFlagSizeAndBytes)
{
    const std::uint8_t a[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::uint8_t b[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
    Value flagged(8, a, 8);
    flagged.SetFlag(1);
    // Each case is checked in both orders and with !=, so == is symmetric and != is its negation.
    const struct {
        const char* name;
        Value left;
        Value right;
        bool equal;
    } cases[] = {
        {"two empty values of one type", Value(6), Value(6), true},
        {"empty values of two types", Value(6), Value(5), false},
        {"same bytes inline", Value(8, a, 8), Value(8, a, 8), true},
        {"same bytes on the heap", Value(0, a, 10), Value(0, a, 10), true},
        {"one byte differs on the heap", Value(0, a, 10), Value(0, b, 10), false},
        {"one byte differs inline", Value(0, a + 2, 8), Value(0, b + 2, 8), false},
        {"only the type differs", Value(7, a, 8), Value(8, a, 8), false},
        {"only the size differs", Value(0, a, 9), Value(0, a, 10), false},
        {"only the flag differs", flagged, Value(8, a, 8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.equal, c.left == c.right);
        EXPECT_EQ(c.equal, c.right == c.left);
        EXPECT_EQ(!c.equal, c.left != c.right);
    }
}

TEST(ValueTest, ClearSetTypeAndCheckType)
{
    const std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Value value(21);
    // Type 21 has 32-byte elements, so 12 bytes are refused. After SetType(0), whose element size
    // is 0, the same bytes are taken.
    EXPECT_EQ(kInvalidSize, ErrorCodeOf([&] { value.SetData(bytes, sizeof(bytes)); }));
    value.SetType(0);
    value.SetData(bytes, sizeof(bytes));
    value.SetFlag(1);
    // Clear resets type, flag and data, leaving a value equal to Value(0) and held inline again.
    value.Clear();
    EXPECT_EQ(0u, value.GetType());
    EXPECT_EQ(0u, value.GetFlag());
    EXPECT_TRUE(value == Value(0));
    EXPECT_TRUE(HoldsDataInline(value));

    value.SetData(bytes, 4);
    value.SetType(6);
    // After SetType(6) the value equals the empty Value(6), so changing the type also drops the 4
    // stored bytes.
    EXPECT_TRUE(value == Value(6));
    EXPECT_EQ(0u, ErrorCodeOf([&] { value.CheckType(6); }));
    LogCapture log;
    // A mismatched CheckType throws kInvalidDataType and logs exactly one internal-error line.
    EXPECT_EQ(kInvalidDataType, ErrorCodeOf([&] { value.CheckType(5); }));
    EXPECT_EQ(1u, log.Count(L"Internal Error: (101#2) General error: The data type is incorrect or not supported."));
}

enum EnumTarget { kInt16, kUInt16, kInt32, kUInt32, kInt64, kUInt64, kDouble };

// Reads `value` into the target; the result as a long double, or nothing after a refusal that
// left the target alone.
template <typename T>
bool ReadInto(const Value& value, long double& result)
{
    // The target is seeded with 42 so that a refusal which still wrote to it shows up.
    T target = static_cast<T>(42);
    const std::uint32_t code = ErrorCodeOf([&] { value.GetValue(target); });
    if (code != 0) {
        EXPECT_EQ(kInvalidDataType, code);
        EXPECT_EQ(static_cast<T>(42), target);
        return false;
    }
    result = static_cast<long double>(target);
    return true;
}

// The switch covers every enumerator; the trailing false is reached only for a value outside the
// enum.
bool ReadAs(EnumTarget target, const Value& value, long double& result)
{
    switch (target) {
    case kInt16: return ReadInto<std::int16_t>(value, result);
    case kUInt16: return ReadInto<std::uint16_t>(value, result);
    case kInt32: return ReadInto<std::int32_t>(value, result);
    case kUInt32: return ReadInto<std::uint32_t>(value, result);
    case kInt64: return ReadInto<std::int64_t>(value, result);
    case kUInt64: return ReadInto<std::uint64_t>(value, result);
    case kDouble: return ReadInto<double>(value, result);
    }
    return false;
}

// Copies the object's bytes in the machine's own order; the float and double cases use it.
std::vector<std::uint8_t> BytesOf(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

TEST(ValueTest, GetValueWidensTheFirstElementOfAcceptedTypes)
{
    const float oneAndAHalf = 1.5f;
    const double third = 1.0 / 3.0;
    const std::vector<std::uint8_t> ff = {0xFF, 0x7F};
    const std::vector<std::uint8_t> min16 = {0x00, 0x80, 0x01, 0x00};
    const std::vector<std::uint8_t> max32 = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<std::uint8_t> all64 = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Only the first element is read. min16 holds 0x8000 and then 1: type 3 reads -32768 and type
    // 4 reads 32768. 0xFF reads -1 as type 1 and 255 as type 2. Acceptance goes by the pair of
    // type and target, not by the value: type 2's 255 into an int32 is a refusal case.
    const struct {
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        EnumTarget target;
        bool accepted;
        long double expected;
    } cases[] = {
        {1, ff, kInt32, true, -1},
        {1, ff, kInt16, true, -1},
        {2, ff, kUInt32, true, 255},
        {2, ff, kUInt16, true, 255},
        {3, min16, kInt64, true, -32768},
        {4, min16, kUInt64, true, 32768},
        {5, max32, kInt64, true, -1},
        {6, max32, kUInt64, true, 4294967295.0L},
        {7, all64, kInt64, true, -2},
        {8, all64, kUInt64, true, 18446744073709551614.0L},
        {9, BytesOf(&oneAndAHalf, 4), kDouble, true, 1.5},
        {10, BytesOf(&third, 8), kDouble, true, static_cast<long double>(third)},
        // An empty value reads the zeroed inline buffer.
        {5, {}, kInt32, true, 0},
        // Types that the target cannot hold.
        {7, all64, kInt32, false, 0},
        {5, max32, kInt16, false, 0},
        {2, ff, kInt32, false, 0},
        {1, ff, kUInt64, false, 0},
        {6, max32, kUInt16, false, 0},
        {10, BytesOf(&third, 8), kInt64, false, 0},
        {8, all64, kDouble, false, 0},
        {12, ff, kUInt32, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " target " << c.target);
        // An empty byte list makes a typed empty Value, so case {5, {}} reads the zeroed inline
        // buffer.
        const Value value = c.bytes.empty() ? Value(c.type) : Value(c.type, c.bytes.data(), c.bytes.size());
        long double result = 0;
        // ASSERT stops the loop at the first case whose acceptance differs, since its expected
        // value would mean nothing.
        ASSERT_EQ(c.accepted, ReadAs(c.target, value, result));
        if (c.accepted) {
            EXPECT_EQ(c.expected, result);
        }
    }
}

} // namespace
} // namespace Test
} // namespace Quon
