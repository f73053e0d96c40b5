#include "QuonUniversalReplacingFormat.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <new>
#include <vector>

namespace Quon {
namespace Universal {

namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;
constexpr std::size_t kNoPrecision = static_cast<std::size_t>(-1);
// Room for one conversion starts here and doubles up to the limit (64 Mi characters).
constexpr std::size_t kFirstPieceSize = 64;
constexpr std::size_t kPieceSizeLimit = std::size_t(1) << 26;

// Appends the wide form of an 8-bit text as the runtime's multibyte conversion reads it, at most
// `limit` characters. It goes byte by byte, so it reads no byte beyond the terminator or beyond
// what `limit` characters take (a text with a precision need not be terminated). A sequence the
// conversion refuses becomes one U+FFFD: the bytes it had taken as the start of a character, or
// the refused byte alone when it had taken none, as the Unicode standard recommends.
void AppendDecoded(std::wstring& text, const char* bytes, std::size_t limit)
{
    std::mbstate_t state{};
    std::size_t pending = 0;
    std::size_t position = 0;
    std::size_t written = 0;
    while (written < limit) {
        if (bytes[position] == '\0') {
            if (pending != 0)
                text += kReplacementCharacter; // the text ends inside a character
            return;
        }
        wchar_t character = 0;
        const std::size_t result = std::mbrtowc(&character, &bytes[position], 1, &state);
        if (result == static_cast<std::size_t>(-2)) {
            ++pending;
            ++position;
            continue;
        }
        if (result == static_cast<std::size_t>(-1)) {
            // A byte refused after the start of a character may begin the next one: it is read
            // again from a fresh state.
            state = std::mbstate_t{};
            if (pending == 0)
                ++position;
            text += kReplacementCharacter;
        } else {
            ++position;
            text += character;
        }
        pending = 0;
        ++written;
    }
}

// Appends one conversion with one argument, formatted by the runtime.
template <typename T>
bool AppendFormatted(std::wstring& text, const std::wstring& conversion, T value)
{
    std::vector<wchar_t> buffer(kFirstPieceSize);
    for (;;) {
        const int count = std::swprintf(buffer.data(), buffer.size(), conversion.c_str(), value);
        if (count >= 0 && static_cast<std::size_t>(count) < buffer.size()) {
            text.append(buffer.data(), static_cast<std::size_t>(count));
            return true;
        }
        if (buffer.size() >= kPieceSizeLimit)
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

bool FormatReplacingUndecodableText(std::wstring& text, const wchar_t* format, va_list args)
{
    try {
        text.clear();
        for (const wchar_t* p = format; *p != L'\0';) {
            if (*p != L'%') {
                text += *p++;
                continue;
            }
            if (p[1] == L'%') {
                text += L'%';
                p += 2;
                continue;
            }
            // Flags and width, then precision, length and type; the argument of a '*' is read in
            // place and written into the conversion as a number.
            std::wstring conversion(1, *p++);
            while (*p != L'\0' && std::wcschr(L"-+ #0", *p) != nullptr)
                conversion += *p++;
            if (*p == L'*') {
                conversion += std::to_wstring(va_arg(args, int));
                ++p;
            }
            while (*p >= L'0' && *p <= L'9')
                conversion += *p++;
            std::size_t precision = kNoPrecision;
            if (*p == L'.') {
                ++p;
                precision = 0;
                if (*p == L'*') {
                    const int given = va_arg(args, int);
                    precision = given < 0 ? kNoPrecision : static_cast<std::size_t>(given);
                    ++p;
                }
                for (; *p >= L'0' && *p <= L'9'; ++p) {
                    if (precision > 0xFFFFFF)
                        return false;
                    precision = precision * 10 + static_cast<std::size_t>(*p - L'0');
                }
            }
            std::wstring length;
            if ((p[0] == L'h' && p[1] == L'h') || (p[0] == L'l' && p[1] == L'l'))
                length.assign(p, 2);
            else if (*p != L'\0' && std::wcschr(L"hljztL", *p) != nullptr)
                length.assign(p, 1);
            p += length.size();
            const wchar_t type = *p;
            if (type == L'\0')
                return false;
            ++p;
            const std::wstring withPrecision =
                precision == kNoPrecision ? conversion : conversion + L"." + std::to_wstring(precision);
            const std::wstring full = withPrecision + length + type;

            bool appended = false;
            switch (type) {
            case L'd':
            case L'i':
                if (length.empty() || length == L"h" || length == L"hh")
                    appended = AppendFormatted(text, full, va_arg(args, int));
                else if (length == L"l")
                    appended = AppendFormatted(text, full, va_arg(args, long));
                else if (length == L"ll")
                    appended = AppendFormatted(text, full, va_arg(args, long long));
                else if (length == L"j")
                    appended = AppendFormatted(text, full, va_arg(args, std::intmax_t));
                else if (length == L"z" || length == L"t")
                    appended = AppendFormatted(text, full, va_arg(args, std::ptrdiff_t));
                else
                    return false;
                break;
            case L'o':
            case L'u':
            case L'x':
            case L'X':
                if (length.empty() || length == L"h" || length == L"hh")
                    appended = AppendFormatted(text, full, va_arg(args, unsigned int));
                else if (length == L"l")
                    appended = AppendFormatted(text, full, va_arg(args, unsigned long));
                else if (length == L"ll")
                    appended = AppendFormatted(text, full, va_arg(args, unsigned long long));
                else if (length == L"j")
                    appended = AppendFormatted(text, full, va_arg(args, std::uintmax_t));
                else if (length == L"z" || length == L"t")
                    appended = AppendFormatted(text, full, va_arg(args, std::size_t));
                else
                    return false;
                break;
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                if (length.empty() || length == L"l")
                    appended = AppendFormatted(text, full, va_arg(args, double));
                else if (length == L"L")
                    appended = AppendFormatted(text, full, va_arg(args, long double));
                else
                    return false;
                break;
            case L'p':
                if (!length.empty())
                    return false;
                appended = AppendFormatted(text, full, va_arg(args, void*));
                break;
            case L'c':
                // A character argument is promoted to int, whatever its width.
                if (length == L"h") {
                    const std::wint_t wide = std::btowc(static_cast<unsigned char>(va_arg(args, int)));
                    appended = AppendFormatted(text, conversion + L"lc",
                                               static_cast<std::wint_t>(wide == WEOF ? kReplacementCharacter : wide));
                } else if (length == L"l") {
                    appended = AppendFormatted(text, full, static_cast<std::wint_t>(va_arg(args, int)));
                } else {
                    return false;
                }
                break;
            case L's':
                if (length == L"h") {
                    // The precision counts the characters written, so it applies to the decoded text.
                    const char* const bytes = va_arg(args, const char*);
                    std::wstring decoded;
                    if (bytes == nullptr)
                        decoded = L"(null)";
                    else
                        AppendDecoded(decoded, bytes, precision);
                    appended = AppendFormatted(text, conversion + L"ls", decoded.c_str());
                } else if (length == L"l") {
                    appended = AppendFormatted(text, full, va_arg(args, const wchar_t*));
                } else {
                    return false;
                }
                break;
            default:
                // %n, and types whose meaning differs between runtimes (plain %s and %c, %S, %C).
                return false;
            }
            if (!appended)
                return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace Universal
} // namespace Quon
