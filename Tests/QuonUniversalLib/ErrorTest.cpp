/*
 * Checks the error classes. A ModuleError code is split into a source and an id, whose texts come
 * from lookup tables. FormatErrorText joins a message, those texts and a context. StandardError
 * takes errno, and StdExceptionError takes an exception's text. The throw helpers log a line
 * before throwing. ErrorDispatcher forwards posted errors to a callback that can be set or
 * cleared. LogCapture collects the written lines so each test can count or match them.
 */
#include "QuonTestLogCapture.h"
#include "QuonTestRuntimeText.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

using namespace Quon::Universal;
using Quon::Test::LogCapture;
using Quon::Test::kCafeRuntimeBytes;

namespace {

// Converts to std::wstring so EXPECT_EQ compares the text itself and prints readable values on
// failure.
std::wstring Text(const WCharString& text)
{
    return text.GetString();
}

// An exception whose what() gives a null pointer, used to reach the fallback description.
struct NullTextException : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

} // namespace

// The table shows the split: the source is the bits above the low 16 and the id is the low 16
// bits. So 0x650005 gives 0x65 = 101 and 5, and 0x15E0010 gives 0x15E = 350 and 0x10 = 16. A
// source or id with no table entry, such as 350 or 101#0x99, gives "Unknown error" but still has a
// source text.
TEST(ModuleError, TextsComeFromTheModuleTables)
{
    struct Case {
        std::uint32_t code;
        std::uint32_t source;
        std::uint32_t id;
        const wchar_t* sourceText;
        const wchar_t* description;
    };
    const Case cases[] = {
        {0x650005, 101, 5, L"General error", L"The size or length is incorrect."},
        {0x6500CF, 101, 0xCF, L"General error", L"The request did not complete within the specified timeout period."},
        {0x670065, 103, 0x65, L"Platform library error", L"A thread failed to start in the requested time."},
        {0x15E0010, 350, 16, L"Module error", L"Unknown error"},
        {0x660001, 102, 1, L"Universal library error", L"Unknown error"},
        {0x12EB03D, 302, 0xB03D, L"Lumvar camera download command error", L"Can't set tag now. Load main code first."},
        {0xC803F6, 200, 0x3F6, L"Tavrix error", L"Invalid authentication."},
        {0x12FFFF8, 303, 0xFFF8, L"Lumvar camera streaming command error", L"Command not allowed at this time."},
        {0x130000B, 304, 0xB, L"Lumvar camera firewire error", L"Could not create remote isochronous port."},
        {0x12D0000, 301, 0, L"Lumvar camera driver error", L"Last operation was a success (no error)."},
        {0x650099, 101, 0x99, L"General error", L"Unknown error"},
    };
    for (const Case& c : cases) {
        const ModuleError error(c.code);
        // Tags each failure with the code of the case that failed.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.source, error.GetSource());
        EXPECT_EQ(c.id, error.GetId());
        EXPECT_EQ(c.code, error.GetCode());
        EXPECT_EQ(std::wstring(c.sourceText), Text(error.GetSourceText()));
        EXPECT_EQ(std::wstring(c.description), Text(error.GetDescription()));
    }
}

// The layout is the message, " - ", then "(source#id) source text: description", then " - context"
// when a context exists. An empty or null message drops the leading part together with its
// separator.
TEST(ModuleError, ErrorTextHasMessageSourceDescriptionAndContext)
{
    EXPECT_EQ(L"Invalid buffer. - (101#3) General error: The data is invalid.",
              Text(FormatErrorText(ModuleError(0x650003), L"Invalid buffer.")));
    EXPECT_EQ(L"(101#3) General error: The data is invalid. - pipe 2",
              Text(FormatErrorText(ModuleError(0x650003, L"pipe 2"), L"")));
    EXPECT_EQ(L"(101#3) General error: The data is invalid.", Text(FormatErrorText(ModuleError(0x650003), nullptr)));
}

// errno is read only at construction, so setting EACCES afterwards must not change the id.
TEST(StandardError, TakesErrnoAtConstruction)
{
    errno = ENOENT;
    const StandardError error;
    errno = EACCES;
    EXPECT_EQ(static_cast<std::uint32_t>(ENOENT), error.GetId());
    // Standard errors are source 2, which ThrowSites also expects in "(2#22)".
    EXPECT_EQ(2u, error.GetSource());
    EXPECT_EQ(L"Standard error", Text(error.GetSourceText()));
    EXPECT_FALSE(error.GetDescription().IsEmpty());
}

TEST(StdExceptionError, CarriesTheExceptionText)
{
    // The narrow what() text is converted to wide for the description; the context is kept
    // separately from it.
    const StdExceptionError withText(std::runtime_error(std::string("disk ") + kCafeRuntimeBytes), L"saving");
    EXPECT_EQ(L"disk caf\u00E9", Text(withText.GetDescription()));
    EXPECT_EQ(L"saving", Text(withText.GetContext()));
    EXPECT_EQ(3u, withText.GetSource());
    EXPECT_EQ(0u, withText.GetId());
    EXPECT_EQ(L"Standard exception", Text(withText.GetSourceText()));

    // Braces are needed here: with parentheses this line would declare a function instead of an
    // object.
    const StdExceptionError withoutText{NullTextException()};
    EXPECT_EQ(L"Unknown exception", Text(withoutText.GetDescription()));
    EXPECT_EQ(0u, withoutText.GetId());
}

TEST(ThrowSites, InternalErrorIsLoggedWithLocationAndThrownByItsClass)
{
    LogCapture log;
    try {
        // The message is formatted printf-style with the trailing argument, logged as an internal
        // error with the source location, and then the given ModuleError is thrown.
        ThrowInternalError(ModuleError(0x650002), QUON_SOURCE_LOCATION,
                           L"Vrex device manager: cannot create device of %ls type.", L"unknown");
        // Reached only if the helper returned instead of throwing.
        FAIL() << "nothing thrown";
    } catch (const ModuleError& error) {
        EXPECT_EQ(0x650002u, error.GetCode());
    }
    const auto lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(kLogInternalError, lines[0].type);
    const std::wstring expected =
        L"| Internal Error: Vrex device manager: cannot create device of unknown type. - (101#2) General error: "
        L"The data type is incorrect or not supported. [ File=\"...\\";
    EXPECT_NE(std::wstring::npos, lines[0].text.find(expected)) << lines[0].text;
    EXPECT_NE(std::wstring::npos, lines[0].text.find(L"ErrorTest.cpp\" Line="));
    EXPECT_EQ(L" ]\n", lines[0].text.substr(lines[0].text.size() - 3));
}

TEST(ThrowSites, LogAndThrowPostsAnErrorLineWithoutLocation)
{
    LogCapture log;
    // This helper logs at plain error level, with no source location, and appends the error's
    // context "pipe 3" after the description.
    EXPECT_THROW(LogAndThrowModuleError(ModuleError(0x65006B, L"pipe 3"), L"Read on pipe %u failed.", 3u),
                 ModuleError);
    // errno is set just before StandardError() is built, so its id is EINVAL's value, which the
    // "(2#22)" check expects.
    errno = EINVAL;
    EXPECT_THROW(LogAndThrowStandardError(StandardError(), nullptr), StandardError);
    const auto lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(kLogError, lines[0].type);
    const std::wstring first = L"| Error: Read on pipe 3 failed. - (101#107) General error: The resource is not open. - pipe 3\n";
    EXPECT_EQ(first, lines[0].text.substr(lines[0].text.size() - first.size()));
    EXPECT_NE(std::wstring::npos, lines[1].text.find(L"| Error: (2#22) Standard error: "));
}

namespace {

// Receive records how many errors arrived and the id of the last one. Throw is a callback that
// always fails, used to test how the dispatcher handles a callback that throws.
struct ErrorSink {
    int calls = 0;
    std::uint32_t lastId = 0;
    void Receive(const UniversalError& error)
    {
        ++calls;
        lastId = error.GetId();
    }
    void Throw(const UniversalError&) { throw std::runtime_error("handler failed"); }
};

} // namespace

TEST(ErrorDispatcher, PostsToTheCallbackUntilCleared)
{
    ErrorDispatcher dispatcher;
    ErrorSink sink;
    // With no callback set, a post is dropped and the sink never sees it.
    dispatcher.PostError(ModuleError(0x650001)); // no callback yet: nothing happens
    dispatcher.SetErrorCallback(ErrorDispatcher::ErrorHandler(&sink, &ErrorSink::Receive));
    dispatcher.PostError(ModuleError(0x650004));
    EXPECT_EQ(1, sink.calls);
    EXPECT_EQ(4u, sink.lastId);

    // A default-constructed handler clears the callback, so the next post reaches nobody and calls
    // stays at 1.
    dispatcher.SetErrorCallback(ErrorDispatcher::ErrorHandler());
    dispatcher.PostError(ModuleError(0x650004));
    EXPECT_EQ(1, sink.calls);
}

// PostError catches an exception thrown by the callback and logs it as 101#203 instead of passing
// it to the poster.
TEST(ErrorDispatcher, ThrowingCallbackIsLoggedAndNeverReachesThePoster)
{
    LogCapture log;
    ErrorDispatcher dispatcher;
    ErrorSink sink;
    dispatcher.SetErrorCallback(ErrorDispatcher::ErrorHandler(&sink, &ErrorSink::Throw));
    EXPECT_NO_THROW(dispatcher.PostError(ModuleError(0x650001)));
    EXPECT_EQ(1u, log.Count(L"| Error: Ignoring exception thrown from error callback. - (101#203) General error: "
                            L"An unexpected exception occurred.\n"));
}
