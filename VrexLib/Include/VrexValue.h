#pragma once
// One typed property value as the camera protocol carries it: a type code and a run of data
// bytes, one or more elements of the type's element size. Values of at most 8 bytes live in the
// value itself, larger ones in a heap block that the value owns; copies are deep. The flag marks
// a value that the camera reported as not valid; it is copied and compared with the value.
//
// The device-control agent fills values from the camera's property states and serialises them
// into its set-value requests, the property model keeps current and default values in them, and
// the SDK converts them to and from its own value types.

#include <cstdint>

namespace Quon {
namespace Vrex {

class Value {
public:
    explicit Value(std::uint32_t type = 0);
    // Throws as SetData does.
    Value(std::uint32_t type, const void* data, std::uint64_t size);
    Value(const Value& other);
    Value& operator=(const Value& other);
    ~Value();

    // Equal in type, flag, size and bytes.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Drops the data and the flag; the type stays.
    void Clear();
    // Sets the type and drops the data.
    void SetType(std::uint32_t type);
    // Throws ModuleError 0x650002 when the value is of another type.
    void CheckType(std::uint32_t expectedType) const;
    // Copies `size` bytes (a null `data` counts as none). Fewer bytes than one element of the type
    // throw ModuleError 0x650005 and leave the value unchanged. The size need not be a multiple of
    // the element size.
    void SetData(const void* data, std::uint64_t size);

    // The first element, widened to the target; a type that the target cannot hold (table in the
    // source) throws ModuleError 0x650002 and leaves the target unchanged.
    void GetValue(std::int16_t& target) const;
    void GetValue(std::uint16_t& target) const;
    void GetValue(std::int32_t& target) const;
    void GetValue(std::uint32_t& target) const;
    void GetValue(std::int64_t& target) const;
    void GetValue(std::uint64_t& target) const;
    void GetValue(double& target) const;

    std::uint32_t GetType() const { return m_type; }
    std::uint8_t GetFlag() const { return m_flag; }
    void SetFlag(std::uint8_t flag) { m_flag = flag; }
    std::uint64_t GetSize() const { return m_size; }
    // Never null.
    const std::uint8_t* GetData() const { return m_pData; }
    // The size of the heap block the value owns; 0 when its data lives in the value itself.
    std::uint64_t GetHeapSize() const { return IsOnHeap() ? m_size : 0; }

    // The size in bytes of one element of `type`; 0 for types of any size and, after the warning
    // "Unknown Vrex value type %u", for unknown types.
    static std::uint64_t GetElementSize(std::uint32_t type);

private:
    static constexpr std::uint64_t kInlineSize = 8;

    bool IsOnHeap() const { return m_pData != m_inline; }
    // Reads the first element as the integer type of `Stored`, widened to the target.
    template <typename Stored, typename Target>
    void ReadFirstElement(Target& target) const;
    [[noreturn]] static void ThrowWrongType();

    std::uint32_t m_type;
    std::uint8_t m_flag = 0;
    std::uint64_t m_size = 0;
    std::uint8_t m_inline[kInlineSize] = {};
    std::uint8_t* m_pData = m_inline;
};

} // namespace Vrex
} // namespace Quon
