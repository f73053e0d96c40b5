// MultiByteToWideChar and WideCharToMultiByte over UTF-8 and the single-byte code pages.

#include <limits.h>
#include <string.h>

#include "Win32PosixApiResult.h"
#include "Win32PosixSingleByteCodePage.h"
#include "Win32PosixText.h"
#include "Win32PosixUtf8Codec.h"

using namespace Quon::Platform::Win32Posix;

namespace {

// Puts converted units into the caller's buffer, or only counts them when there is no buffer
// (a size query).
template <typename Unit>
class ConversionOutput {
public:
    // A null buffer makes the object count units only, which is how the size query is served; the
    // capacity is then never checked.
    ConversionOutput(Unit* buffer, int capacity) : m_buffer(buffer), m_capacity(capacity) {}

    // False when the caller's buffer is full.
    bool Put(Unit unit) {
        if (m_buffer != nullptr) {
            // With a buffer, every Put after the capacity is reached fails, and the conversion is
            // abandoned with ERROR_INSUFFICIENT_BUFFER; any units already written are left in the
            // buffer.
            if (m_count >= m_capacity) {
                return false;
            }
            m_buffer[m_count] = unit;
        }
        ++m_count;
        return true;
    }

    long long Count() const { return m_count; }

private:
    Unit* m_buffer;
    long long m_capacity;
    // The count is long long, so a size query over input longer than INT_MAX can be caught by
    // Finish instead of wrapping.
    long long m_count = 0;
};

template <typename Unit>
int Finish(const ConversionOutput<Unit>& output) {
    // Only a size query can pass INT_MAX, because a real buffer stops at its int capacity; in that
    // case the result is 0 with ERROR_ARITHMETIC_OVERFLOW.
    if (output.Count() > INT_MAX) {
        return FailWith(0, ERROR_ARITHMETIC_OVERFLOW);
    }
    return static_cast<int>(output.Count());
}

// Rejects a null input, a count of 0, any negative count other than -1, a negative capacity, a
// null output with a nonzero capacity, and an output that is the same pointer as the input.
bool HasValidBuffers(const void* input, int inputCount, const void* output, int outputCapacity) {
    return input != nullptr && inputCount != 0 && inputCount >= -1 && outputCapacity >= 0 &&
           (output != nullptr || outputCapacity == 0) && input != output;
}

} // namespace

extern "C" int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteText,
                                          int byteCount, LPWSTR wideText, int wideCapacity) {
    if (!HasValidBuffers(multiByteText, byteCount, wideText, wideCapacity)) {
        return FailWith(0, ERROR_INVALID_PARAMETER);
    }
    const SingleByteCodePage* page = nullptr;
    // CP_ACP takes the UTF-8 path, so page stays null for both CP_UTF8 and CP_ACP; any other code
    // page must be a known single-byte page.
    if (codePage != CP_UTF8 && codePage != CP_ACP) {
        page = SingleByteCodePage::Find(codePage);
        if (page == nullptr) {
            return FailWith(0, ERROR_INVALID_PARAMETER);
        }
    }
    // Callers written for an ANSI code page may pass MB_PRECOMPOSED with CP_ACP; it changes nothing.
    const DWORD allowedFlags =
        (codePage == CP_UTF8) ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
    if ((flags & ~allowedFlags) != 0) {
        return FailWith(0, ERROR_INVALID_FLAGS);
    }

    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByteText);
    // With -1 the terminator is converted too: for "ab" the length is 3 and the result is 3 units,
    // the last of them the null.
    const size_t length = (byteCount == -1) ? strlen(multiByteText) + 1 : size_t(byteCount);
    ConversionOutput<wchar_t> output(wideText, wideCapacity);
    size_t position = 0;
    while (position < length) {
        wchar_t unit;
        if (page != nullptr) {
            // A single-byte page maps each byte to exactly one unit and cannot fail.
            unit = page->ToUnicode(bytes[position]);
            ++position;
        } else {
            char32_t character;
            bool wellFormed;
            // Decode advances by the bytes it consumed; ill-formed input is only fatal with
            // MB_ERR_INVALID_CHARS and is otherwise still emitted as the character Decode
            // returned.
            position += Utf8Codec::Decode(bytes + position, length - position, character, wellFormed);
            if (!wellFormed && (flags & MB_ERR_INVALID_CHARS) != 0) {
                return FailWith(0, ERROR_NO_UNICODE_TRANSLATION);
            }
            unit = static_cast<wchar_t>(character);
        }
        if (!output.Put(unit)) {
            return FailWith(0, ERROR_INSUFFICIENT_BUFFER);
        }
    }
    return Finish(output);
}

extern "C" int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText,
                                          int wideCount, LPSTR multiByteText, int byteCapacity,
                                          LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!HasValidBuffers(wideText, wideCount, multiByteText, byteCapacity)) {
        return FailWith(0, ERROR_INVALID_PARAMETER);
    }
    const SingleByteCodePage* page = nullptr;
    // The UTF-8 and CP_ACP paths accept WC_ERR_INVALID_CHARS; CP_ACP also accepts
    // WC_NO_BEST_FIT_CHARS, while a single-byte page accepts only WC_NO_BEST_FIT_CHARS.
    DWORD allowedFlags = WC_ERR_INVALID_CHARS;
    if (codePage == CP_UTF8) {
        // CP_UTF8 accepts neither a default character nor the used-default flag, even as
        // null-terminated or unused arguments.
        if (defaultChar != nullptr || usedDefaultChar != nullptr) {
            return FailWith(0, ERROR_INVALID_PARAMETER);
        }
    } else if (codePage == CP_ACP) {
        allowedFlags |= WC_NO_BEST_FIT_CHARS;
    } else {
        page = SingleByteCodePage::Find(codePage);
        if (page == nullptr) {
            return FailWith(0, ERROR_INVALID_PARAMETER);
        }
        allowedFlags = WC_NO_BEST_FIT_CHARS;
    }
    if ((flags & ~allowedFlags) != 0) {
        return FailWith(0, ERROR_INVALID_FLAGS);
    }

    const size_t length = (wideCount == -1) ? wcslen(wideText) + 1 : size_t(wideCount);
    // Only the single-byte path writes this byte; it replaces each unit that the page cannot map.
    const char fallback = (defaultChar != nullptr) ? *defaultChar : '?';
    ConversionOutput<char> output(multiByteText, byteCapacity);
    bool usedDefault = false;
    for (size_t i = 0; i < length; ++i) {
        if (page != nullptr) {
            unsigned char byte;
            if (!page->FromUnicode(wideText[i], byte)) {
                byte = static_cast<unsigned char>(fallback);
                usedDefault = true;
            }
            if (!output.Put(static_cast<char>(byte))) {
                return FailWith(0, ERROR_INSUFFICIENT_BUFFER);
            }
            continue;
        }
        // Each wide unit is taken as one character, so a unit that is not a Unicode scalar value
        // is rejected or replaced with U+FFFD, which encodes as 3 bytes.
        auto character = static_cast<char32_t>(wideText[i]);
        if (!Utf8Codec::IsScalarValue(character)) {
            if ((flags & WC_ERR_INVALID_CHARS) != 0) {
                return FailWith(0, ERROR_NO_UNICODE_TRANSLATION);
            }
            character = Utf8Codec::kReplacementCharacter;
            usedDefault = true;
        }
        unsigned char encoded[4];
        const size_t encodedLength = Utf8Codec::Encode(character, encoded);
        // A multi-byte sequence that does not fit may be partly written before
        // ERROR_INSUFFICIENT_BUFFER is returned.
        for (size_t j = 0; j < encodedLength; ++j) {
            if (!output.Put(static_cast<char>(encoded[j]))) {
                return FailWith(0, ERROR_INSUFFICIENT_BUFFER);
            }
        }
    }
    const int result = Finish(output);
    // The flag is written only on success, and for CP_UTF8 it is always null, so only the CP_ACP
    // and single-byte paths report it.
    if (result != 0 && usedDefaultChar != nullptr) {
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    return result;
}
