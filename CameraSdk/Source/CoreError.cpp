#include "CoreError.h"

#include "SdkLog.h"

#include <cstdio>
#include <string>

namespace Quon {
namespace CameraSdkC {

namespace {

struct LastError {
    int m_code = 0;
    std::string m_text;
};

thread_local LastError t_lastError;

} // namespace

int SetError(int code, const char* text, const char* functionName)
{
    t_lastError.m_code = code;
    t_lastError.m_text = text ? text : "";
    // Successes are not logged, so a core call that works stays silent.
    if (code != 0) {
        Log(2, "%-32s: ErrorCode=%d \"%s\"\n", functionName ? functionName : "?", code,
            t_lastError.m_text.c_str());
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
    return t_lastError.m_text.c_str();
}

int GetLastError(int* code, char* buffer, unsigned bufferSize)
{
    if (buffer && bufferSize > 0) {
        std::snprintf(buffer, bufferSize, "%s", t_lastError.m_text.c_str());
    }
    if (code) {
        *code = t_lastError.m_code;
    }
    return t_lastError.m_code;
}

} // namespace CameraSdkC
} // namespace Quon
