#pragma once
// The camera's device-control replies built field by field as a camera sends them, for the
// tests of their readers, of the property model and of the agent. Nothing here uses the
// library's own layouts: a misread offset shows up as a failing test.

#include "MessageTestSupport.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Test {

// One attribute record inside a PropDesc. The size counts the 8-byte head, the value, the text
// and the word (when `withExtra`), plus `padding`; `sizeOverride` replaces it for bad records.
struct AttributeRecipe {
    std::uint8_t kind = 0;
    std::uint8_t valueType = 0;
    std::vector<std::uint8_t> value;
    std::string text;
    bool withExtra = false;
    std::uint32_t extra = 0;
    std::size_t padding = 0;
    int sizeOverride = -1;
    int valueSizeOverride = -1;
    int textSizeOverride = -1;

    std::vector<std::uint8_t> Bytes() const
    {
        const std::size_t size =
            8 + value.size() + text.size() + (withExtra ? 4 : 0) + padding;
        MessageBytes bytes;
        bytes.U16(static_cast<std::uint16_t>(sizeOverride >= 0 ? sizeOverride : static_cast<int>(size)))
            .U8(kind)
            .U8(0xEE)
            .U16(static_cast<std::uint16_t>(valueSizeOverride >= 0 ? valueSizeOverride : static_cast<int>(value.size())))
            .U8(valueType)
            .U8(static_cast<std::uint8_t>(textSizeOverride >= 0 ? textSizeOverride : static_cast<int>(text.size())));
        std::vector<std::uint8_t> out = bytes.Bytes();
        out.insert(out.end(), value.begin(), value.end());
        out.insert(out.end(), text.begin(), text.end());
        if (withExtra) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(extra >> (8 * i)));
        }
        out.insert(out.end(), padding, 0xDD);
        return out;
    }
};

inline std::vector<std::uint8_t> LittleBytes(std::uint64_t value, int width)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

// A PropDesc: the header (52 bytes or `headerSize`), the attribute records, `gap` bytes, the
// non-empty texts one after the other, then `trailing` bytes. Text offsets and sizes can be
// replaced for bad messages.
struct PropDescRecipe {
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint8_t type = 0;
    std::uint8_t userLevel = 0;
    std::uint32_t displayIndex = 0;
    std::vector<AttributeRecipe> attributes;
    std::array<std::string, 5> texts;
    std::uint16_t headerSize = 52;
    std::size_t gap = 0;
    std::size_t trailing = 0;
    int attributeCountOverride = -1;
    std::array<int, 5> offsetOverride = {-1, -1, -1, -1, -1};
    std::array<int, 5> sizeOverride = {-1, -1, -1, -1, -1};

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> records;
        for (const AttributeRecipe& attribute : attributes) {
            const std::vector<std::uint8_t> record = attribute.Bytes();
            records.insert(records.end(), record.begin(), record.end());
        }
        std::size_t offset = headerSize + records.size() + gap;
        std::array<std::uint16_t, 5> offsets{};
        std::string block;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            offsets[i] = texts[i].empty() ? 0 : static_cast<std::uint16_t>(offset);
            offset += texts[i].size();
            block += texts[i];
        }
        const std::uint64_t messageSize = offset + trailing;
        MessageBytes header;
        header.CommonHeader(0x66, 0x83, headerSize, messageSize)
            .U32(id)
            .U32(flags)
            .U8(type)
            .U8(userLevel)
            .U16(static_cast<std::uint16_t>(attributeCountOverride >= 0 ? attributeCountOverride
                                                                        : static_cast<int>(attributes.size())))
            .U32(displayIndex);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            header.U16(static_cast<std::uint16_t>(sizeOverride[i] >= 0 ? sizeOverride[i]
                                                                         : static_cast<int>(texts[i].size())));
            header.U16(static_cast<std::uint16_t>(offsetOverride[i] >= 0 ? offsetOverride[i] : offsets[i]));
        }
        header.Pattern(headerSize - 52u, 0xB0);
        std::vector<std::uint8_t> out = header.Bytes();
        out.insert(out.end(), records.begin(), records.end());
        out.insert(out.end(), gap, 0xCC);
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), trailing, 0xCD);
        return out;
    }
};

// A PropState: the header (32 bytes or `headerSize`), the value, its text, the word when
// `withExtra`, then `trailing` bytes.
struct PropStateRecipe {
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> value;
    std::string text;
    bool withExtra = false;
    std::uint32_t extra = 0;
    std::uint16_t headerSize = 32;
    std::size_t trailing = 0;
    int valueSizeOverride = -1;
    int textSizeOverride = -1;

    std::vector<std::uint8_t> Bytes() const
    {
        const std::uint64_t messageSize = headerSize + value.size() + text.size() + (withExtra ? 4 : 0) + trailing;
        MessageBytes bytes;
        bytes.CommonHeader(0x66, 0x84, headerSize, messageSize)
            .U32(id)
            .U32(flags)
            .U16(static_cast<std::uint16_t>(valueSizeOverride >= 0 ? valueSizeOverride : static_cast<int>(value.size())))
            .U8(type)
            .U8(static_cast<std::uint8_t>(textSizeOverride >= 0 ? textSizeOverride : static_cast<int>(text.size())))
            .U32(0xA5A5A5A5u)
            .Pattern(headerSize - 32u, 0xB0);
        std::vector<std::uint8_t> out = bytes.Bytes();
        out.insert(out.end(), value.begin(), value.end());
        out.insert(out.end(), text.begin(), text.end());
        if (withExtra) {
            const std::vector<std::uint8_t> word = LittleBytes(extra, 4);
            out.insert(out.end(), word.begin(), word.end());
        }
        out.insert(out.end(), trailing, 0xCD);
        return out;
    }
};

// A PropList with the ids after a header of `headerSize` bytes, then `trailing` bytes.
inline std::vector<std::uint8_t> PropListBytes(const std::vector<std::uint32_t>& ids, std::uint16_t headerSize = 20,
                                               std::size_t trailing = 0)
{
    MessageBytes bytes;
    bytes.CommonHeader(0x66, 0x82, headerSize, headerSize + 4 * ids.size() + trailing)
        .U32(static_cast<std::uint32_t>(ids.size()))
        .Pattern(headerSize - 20u, 0xB0);
    for (const std::uint32_t id : ids)
        bytes.U32(id);
    bytes.Pattern(trailing, 0xC0);
    return bytes.Bytes();
}

} // namespace Test
} // namespace Quon
