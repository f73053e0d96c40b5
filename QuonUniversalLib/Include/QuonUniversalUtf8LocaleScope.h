#pragma once
// Makes the calling thread's C runtime read and write 8-bit text as UTF-8 for the scope's
// lifetime, so that wide formatting of %hs and 8-bit formatting of %ls handle every character.
// Where the runtime has no per-thread locale (Windows) it does nothing. Not copyable.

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
