// The message box of failed assertions. On Windows it is a real window that waits for a click,
// so it is tested on this system only.

#ifndef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "ScratchFolder.h"

namespace {

// Runs `show` with the standard error stream sent to a file; gives back what was written.
template <typename Show>
std::string CaptureStandardError(const ScratchFolder& folder, Show show) {
    const std::string path = std::filesystem::path(folder.Path(L"stderr.txt")).string();
    FILE* capture = fopen(path.c_str(), "w+");
    EXPECT_NE(nullptr, capture);
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    show();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    rewind(capture);
    int c;
    while ((c = fgetc(capture)) != EOF) {
        text += char(c);
    }
    fclose(capture);
    return text;
}

TEST(MessageBoxTest, AssertionBoxIsWrittenOutAndAnsweredWithOk) {
    ScratchFolder folder;
    int answer = 0;
    const std::string written = CaptureStandardError(folder, [&] {
        answer = MessageBoxW(nullptr, L"Assertion failed!\n\nExpression: ( x \u2260 0 )",
                             L"Assertion Failed",
                             MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
    });
    EXPECT_EQ(IDOK, answer);
    EXPECT_EQ("Assertion Failed\nAssertion failed!\n\nExpression: ( x \xE2\x89\xA0 0 )\n", written);
}

TEST(MessageBoxTest, AnswerIsTheDefaultButton) {
    ScratchFolder folder;
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OKCANCEL, IDOK},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY}, // No third button: the first one.
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {7, 0},
    };
    CaptureStandardError(folder, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.type);
            EXPECT_EQ(c.answer, MessageBoxW(nullptr, L"text", nullptr, c.type));
        }
    });
}

} // namespace

#endif
