#pragma once
// What the message-layer tests share: message bytes built field by field as a camera sends them
// (little-endian, independent of the library's structures), and the log lines of the message
// layer in a form that compares and prints well.

#include "QuonTestLogCapture.h"

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace Quon {
namespace Test {

class MessageBytes {
public:
    MessageBytes& U8(std::uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    MessageBytes& U16(std::uint16_t value) { return Little(value, 2); }
    MessageBytes& U32(std::uint32_t value) { return Little(value, 4); }
    MessageBytes& U64(std::uint64_t value) { return Little(value, 8); }
    MessageBytes& Text(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    // `count` bytes counting up from `first`, so that misplaced bytes show.
    MessageBytes& Pattern(std::size_t count, std::uint8_t first)
    {
        for (std::size_t i = 0; i < count; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(first + i));
        return *this;
    }

    // A common message header: magic, class, type, header size, message size.
    MessageBytes& CommonHeader(std::uint8_t messageClass, std::uint8_t messageType, std::uint16_t headerSize,
                               std::uint64_t messageSize)
    {
        return U32(0x44332211u).U8(messageClass).U8(messageType).U16(headerSize).U64(messageSize);
    }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    MessageBytes& Little(std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }

    std::vector<std::uint8_t> m_bytes;
};

// The captured lines that contain `part`, each as a kind letter (M plain, I information,
// W warning, E error, X internal error, A assertion), a space and the text without the line head,
// the kind's own prefix and the line break.
inline std::vector<std::wstring> LinesWith(const LogCapture& log, const std::wstring& part)
{
    std::vector<std::wstring> lines;
    for (const LogCapture::Line& line : log.Lines()) {
        if (line.text.find(part) == std::wstring::npos)
            continue;
        std::wstring text = line.text;
        const std::size_t head = text.find(L" | ");
        if (head != std::wstring::npos)
            text.erase(0, head + 3);
        if (!text.empty() && text.back() == L'\n')
            text.pop_back();
        for (const wchar_t* kindPrefix : {L"Warning: ", L"Error: ", L"Internal Error: "}) {
            if (text.compare(0, std::wcslen(kindPrefix), kindPrefix) == 0) {
                text.erase(0, std::wcslen(kindPrefix));
                break;
            }
        }
        wchar_t kind = L'?';
        switch (line.type) {
        case Universal::kLogMessage: kind = L'M'; break;
        case Universal::kLogInfo: kind = L'I'; break;
        case Universal::kLogWarning: kind = L'W'; break;
        case Universal::kLogError: kind = L'E'; break;
        case Universal::kLogInternalError: kind = L'X'; break;
        case Universal::kLogAssertion: kind = L'A'; break;
        }
        lines.push_back(std::wstring(1, kind) + L" " + text);
    }
    return lines;
}

// How many error lines contain `part`: a camera's malformed message is logged as its error, not
// as an internal error of the library.
inline std::size_t CountErrorLines(const LogCapture& log, const std::wstring& part)
{
    std::size_t count = 0;
    for (const std::wstring& line : LinesWith(log, part))
        count += line.compare(0, 2, L"E ") == 0 ? 1 : 0;
    return count;
}

} // namespace Test
} // namespace Quon
