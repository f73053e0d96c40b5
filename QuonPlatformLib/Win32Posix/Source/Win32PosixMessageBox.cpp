// MessageBoxW on a system without a desktop: the box goes to the standard error stream and is
// answered with its default button.

#include <errno.h>
#include <unistd.h>

#include <string>

#include "Win32PosixApiResult.h"
#include "Win32PosixDialog.h"
#include "Win32PosixUtf8.h"

using Quon::Platform::Win32Posix::GuardAllocation;
using Quon::Platform::Win32Posix::Utf8FromWide;

namespace {

struct ButtonSet {
    int count;
    int answers[3];
};

// Indexed by the MB_TYPEMASK value, buttons in their order on the box.
constexpr ButtonSet kButtonSets[] = {
    {1, {IDOK}},
    {2, {IDOK, IDCANCEL}},
    {3, {IDABORT, IDRETRY, IDIGNORE}},
    {3, {IDYES, IDNO, IDCANCEL}},
    {2, {IDYES, IDNO}},
    {2, {IDRETRY, IDCANCEL}},
    {3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
};

// Written with write(2) rather than stdio: the stream may be wide-oriented, or its buffer taken by
// the thread that is failing.
void WriteToStandardError(const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return;
        }
        written += size_t(result);
    }
}

} // namespace

extern "C" int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    (void)owner;
    const UINT buttonSet = type & MB_TYPEMASK;
    if (buttonSet >= sizeof(kButtonSets) / sizeof(kButtonSets[0])) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const ButtonSet& buttons = kButtonSets[buttonSet];
    int defaultButton = int((type & MB_DEFMASK) >> 8);
    if (defaultButton >= buttons.count) {
        defaultButton = 0;
    }
    return GuardAllocation(0, [&]() -> int {
        // Windows titles a box without a caption "Error".
        WriteToStandardError(Utf8FromWide(caption != nullptr ? caption : L"Error") + "\n" +
                             Utf8FromWide(text != nullptr ? text : L"") + "\n");
        return buttons.answers[defaultButton];
    });
}
