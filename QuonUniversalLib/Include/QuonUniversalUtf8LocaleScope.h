#pragma once
// Makes the calling thread's C runtime read and write 8-bit text as UTF-8 for the scope's
// lifetime, so that wide formatting of %hs and 8-bit formatting of %ls handle every character
// whatever the process locale (on Linux usually "C", which knows only ASCII).
// On Windows it does nothing: the C runtime there has no UTF-8 locale, and 8-bit text follows
// the runtime's current locale as in any Windows program (in the default "C" locale a byte is
// the character of the same value). Not copyable.

namespace Quon {
namespace Universal {

class Utf8LocaleScope {
public:
    Utf8LocaleScope();
    ~Utf8LocaleScope();
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    void* m_previousLocale;
};

} // namespace Universal
} // namespace Quon
