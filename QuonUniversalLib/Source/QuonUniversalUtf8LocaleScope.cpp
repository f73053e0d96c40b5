/*
 * Makes a UTF-8 locale current for the calling thread while the scope lives, through POSIX
 * uselocale, and restores the previous one when the scope ends. On Windows the scope does nothing.
 * The locale is looked up once, trying the names in order. If none exists, no switch takes place.
 */
#include "QuonUniversalUtf8LocaleScope.h"

#ifndef _WIN32
#include <initializer_list>
#include <locale.h>
#endif

namespace Quon {
namespace Universal {

#ifdef _WIN32

Utf8LocaleScope::Utf8LocaleScope() : m_previousLocale(nullptr) {}

Utf8LocaleScope::~Utf8LocaleScope() = default;

#else

namespace {

// Created once and kept for the process: every formatting thread shares it.
locale_t Utf8Locale()
{
    // A function-local static is initialised once even with many threads. The locale is never
    // freed, so it stays valid for every scope.
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            const locale_t candidate = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
            if (candidate != static_cast<locale_t>(0))
                return candidate;
        }
        return static_cast<locale_t>(0);
    }();
    return locale;
}

} // namespace

Utf8LocaleScope::Utf8LocaleScope() : m_previousLocale(nullptr)
{
    const locale_t utf8 = Utf8Locale();
    // With no UTF-8 locale, m_previousLocale stays null and the destructor leaves the thread's
    // locale alone.
    if (utf8 != static_cast<locale_t>(0))
        m_previousLocale = uselocale(utf8);
}

Utf8LocaleScope::~Utf8LocaleScope()
{
    if (m_previousLocale != nullptr)
        uselocale(static_cast<locale_t>(m_previousLocale));
}

#endif

} // namespace Universal
} // namespace Quon
