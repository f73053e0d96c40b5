// The core's last error per thread and its log line.

#include "CoreError.h"
#include "LogCapture.h"

#include <string>
#include <thread>

using namespace Quon::CameraSdkC;

using CoreError = LogCapture;

TEST_F(CoreError, FailureIsRecordedAndLoggedAsWarning)
{
    // SetError returns the code it was given, and records it together with the text.
    EXPECT_EQ(SetError(-23, "wrong type", "Quon::CameraSdkC::SetPropertyValue"), -23);
    EXPECT_EQ(GetLastErrorCode(), -23);
    EXPECT_STREQ(GetLastErrorText(), "wrong type");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The name is longer than 32 characters and is written unpadded, followed by the code and the
    // quoted text.
    EXPECT_EQ(lines[0].first, "Quon::CameraSdkC::SetPropertyValue: ErrorCode=-23 \"wrong type\"\n");
    EXPECT_EQ(lines[0].second, Quon::CameraSdk::LogMessageLevel::Warning);

    SetError(-1, nullptr, nullptr);
    EXPECT_STREQ(GetLastErrorText(), "");
    // A null name becomes "?" padded with spaces to 32 characters, and a null text becomes "".
    EXPECT_EQ(Lines().back().first, "?" + std::string(31, ' ') + ": ErrorCode=-1 \"\"\n");
}

TEST_F(CoreError, SuccessClearsTheRecordAndLogsNothing)
{
    SetError(-3, "stale", "before");
    const auto linesBefore = Lines().size();
    // A zero code clears the record and writes no line, so the line count stays the same.
    EXPECT_EQ(SetError(0, "", "after"), 0);
    EXPECT_EQ(GetLastErrorCode(), 0);
    EXPECT_STREQ(GetLastErrorText(), "");
    EXPECT_EQ(Lines().size(), linesBefore);
}

TEST_F(CoreError, ReReportKeepsCodeAndTextUnderTheNewName)
{
    SetError(-3, "SDK not open (closing)", "Sdk::GetInstance");
    EXPECT_EQ(ReReport("Quon::CameraSdkC::GetCameraList"), -3);
    EXPECT_STREQ(GetLastErrorText(), "SDK not open (closing)");
    // "Quon::CameraSdkC::GetCameraList" is 31 characters; the single space before the colon pads
    // it to 32.
    EXPECT_EQ(Lines().back().first,
              "Quon::CameraSdkC::GetCameraList : ErrorCode=-3 \"SDK not open (closing)\"\n");
}

// A plain test with no log capture: the record is kept per thread, so the new thread starts at 0
// and "", and its own error leaves the main thread's record alone.
TEST(CoreLastError, EachThreadHasItsOwn)
{
    SetError(-10, "mine", "main");
    std::thread other([] {
        EXPECT_EQ(GetLastErrorCode(), 0);
        EXPECT_STREQ(GetLastErrorText(), "");
        SetError(-11, "theirs", "other");
    });
    other.join();
    EXPECT_EQ(GetLastErrorCode(), -10);
    EXPECT_STREQ(GetLastErrorText(), "mine");
}

TEST(CoreLastError, CopiesIntoABufferCutToItsSize)
{
    SetError(-41, "a longer text", "test");
    char buffer[7];
    int code = 0;
    // Seven bytes hold six characters and the terminator, so "a long" is copied, and the code
    // comes back both through the pointer and as the result.
    EXPECT_EQ(GetLastError(&code, buffer, sizeof buffer), -41);
    EXPECT_EQ(code, -41);
    EXPECT_STREQ(buffer, "a long");
    // Null pointers and a zero size still give the code.
    EXPECT_EQ(GetLastError(nullptr, nullptr, 0), -41);
}

TEST(CoreLastError, KeepsTheFirst2047CharactersOfALongText)
{
    const std::string longText(3000, 'e');
    SetError(-1, longText.c_str(), "test");
    // A 3000-character text is kept as its first 2047 characters.
    EXPECT_EQ(std::string(GetLastErrorText()), longText.substr(0, 2047));
}
