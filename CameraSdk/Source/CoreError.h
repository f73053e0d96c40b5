#pragma once
// The C-style core's error recording. Every core function returns an int code of
// Quon::CameraSdk::ErrorCode and records it, with a text, as the calling thread's last error;
// the exported layer turns that into the message of the exception it throws.

namespace Quon {
namespace CameraSdkC {

// Stores code and text (null counts as empty) as the thread's last error, logs a non-zero code
// as "<function>: ErrorCode=<code> "<text>"" and returns the code.
int SetError(int code, const char* text, const char* functionName);
// Records the thread's current last error again under another function's name; the way a core
// function reports that it found no usable SDK.
int ReReport(const char* functionName);

int GetLastErrorCode();
// Owned by the thread; valid until the thread's next core call.
const char* GetLastErrorText();
// Copies the text into the buffer when one is given (cut to bufferSize, always terminated),
// writes the code when asked, and returns it.
int GetLastError(int* code, char* buffer, unsigned bufferSize);

} // namespace CameraSdkC
} // namespace Quon
