#pragma once
// The owning holder of one null-terminated text of code units T; a null buffer is the empty text.
// Holders never throw on allocation failure: they are left empty instead. The four text holders
// of the base library (wide, 8-bit, UTF-16 and UTF-32) are built on it.

#include <cstddef>
#include <cstring>
#include <new>

namespace Quon {
namespace Universal {

template <typename T>
class TextHolder {
public:
    TextHolder() = default;
    TextHolder(const T* text) { Assign(text); }
    TextHolder(const TextHolder& other) { Assign(other.m_pText); }
    TextHolder(TextHolder&& other) noexcept : m_pText(other.m_pText) { other.m_pText = nullptr; }
    ~TextHolder() { Release(); }

    TextHolder& operator=(const TextHolder& other)
    {
        Assign(other.m_pText);
        return *this;
    }
    TextHolder& operator=(TextHolder&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_pText = other.m_pText;
            other.m_pText = nullptr;
        }
        return *this;
    }
    TextHolder& operator=(const T* text)
    {
        Assign(text);
        return *this;
    }

    // Copies `text`; a null or empty text, or a failed allocation, leaves the holder null.
    // Assigning the held text (or a part of it) is safe.
    void Assign(const T* text)
    {
        if (text == m_pText)
            return;
        T* copy = nullptr;
        if (text != nullptr && text[0] != T()) {
            const std::size_t length = Length(text);
            copy = new (std::nothrow) T[length + 1];
            if (copy != nullptr)
                std::memcpy(copy, text, (length + 1) * sizeof(T));
        }
        Release();
        m_pText = copy;
    }

    // Frees the text; the holder is null afterwards.
    void Release()
    {
        delete[] m_pText;
        m_pText = nullptr;
    }

    // Replaces the text by `length` + 1 zeroed units that the caller fills; null when the
    // allocation fails (the holder is then null too).
    T* AllocateBuffer(std::size_t length)
    {
        Release();
        m_pText = new (std::nothrow) T[length + 1]();
        return m_pText;
    }

    // The held text, or an empty text when the holder is null.
    const T* GetString() const
    {
        static const T empty = T();
        return m_pText != nullptr ? m_pText : &empty;
    }

    bool IsEmpty() const { return m_pText == nullptr || m_pText[0] == T(); }
    std::size_t GetLength() const { return m_pText != nullptr ? Length(m_pText) : 0; }
    bool IsNull() const { return m_pText == nullptr; }

protected:
    static std::size_t Length(const T* text)
    {
        std::size_t length = 0;
        while (text[length] != T())
            ++length;
        return length;
    }

    T* m_pText = nullptr;
};

} // namespace Universal
} // namespace Quon
