#include "CoreError.h"

#include "SdkLog.h"

#include <cstdio>
#include <string>

namespace Quon {
namespace CameraSdkC {

namespace {

// Trivially destructible on purpose: the close at process exit records errors after the main
// thread's thread-local objects with destructors are gone. Texts longer than the buffer are
// cut; the core's texts are short.
struct LastError {
    int m_code;
    char m_text[2048];
};

thread_local LastError t_lastError = {0, ""};

void StoreText(const char* text)
{
    std::snprintf(t_lastError.m_text, sizeof t_lastError.m_text, "%s", text ? text : "");
}

} // namespace

int SetError(int code, const char* text, const char* functionName)
{
    t_lastError.m_code = code;
    StoreText(text);
    // Successes are not logged, so a core call that works stays silent.
    if (code != 0) {
        Log(2, "%-32s: ErrorCode=%d \"%s\"\n", functionName ? functionName : "?", code,
            t_lastError.m_text);
    }
    return code;
}

int ReReport(const char* functionName)
{
    // Copied first: SetError overwrites the record it would otherwise read from.
    const std::string text = t_lastError.m_text;
    return SetError(t_lastError.m_code, text.c_str(), functionName);
}

int GetLastErrorCode()
{
    return t_lastError.m_code;
}

const char* GetLastErrorText()
{
    return t_lastError.m_text;
}

int GetLastError(int* code, char* buffer, unsigned bufferSize)
{
    if (buffer && bufferSize > 0) {
        std::snprintf(buffer, bufferSize, "%s", t_lastError.m_text);
    }
    if (code) {
        *code = t_lastError.m_code;
    }
    return t_lastError.m_code;
}

} // namespace CameraSdkC
} // namespace Quon
