// The mapping of core codes to exported exceptions, and the exceptions' messages.

#include "CoreError.h"
#include "QuonCameraSdk/SdkException.h"
#include "ThrowOnError.h"

#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <typeinfo>

using namespace Quon::CameraSdk;

namespace {

// One table row: a core code and the exception class that ThrowOnError must throw for it.
struct Mapping {
    int m_code;
    std::type_index m_type;
};

// Throws for the code and returns what was thrown.
template <typename F>
void CatchThrown(F&& call, std::type_index& type, ErrorCode& code, std::string& message)
{
    try {
        call();
        // FAIL() returns from CatchThrown. The caller's outputs keep their initial values (void
        // type, Success), so the caller's comparisons then fail as well.
        FAIL() << "nothing thrown";
    } catch (const SdkException& error) {
        // typeid on the caught reference yields the class actually thrown, not SdkException, and
        // that class is what the table compares.
        type = typeid(error);
        code = error.GetErrorCode();
        message = error.what();
    }
}

} // namespace

// SetError stores a code and a text as the last error. ThrowOnError picks the class by code and
// carries that stored text as what(). Codes -12 and -15 to -18 all share CameraCouldNotConnectExc,
// and 100 is an error despite being positive. The codes listed last fall back to the plain
// SdkException.
TEST(ThrowOnError, MapsEveryCodeToItsClassWithTheThreadsLastErrorText)
{
    const Mapping table[] = {
        {-3, typeid(SdkNotOpenExc)},
        {-4, typeid(SdkNoFactoryExc)},
        {-5, typeid(SdkFactoryErrorExc)},
        {-6, typeid(SdkNotYetImplementedExc)},
        {-10, typeid(CameraNotOpenExc)},
        {-11, typeid(SdkCameraNotFoundExc)},
        {-12, typeid(CameraCouldNotConnectExc)},
        {-15, typeid(CameraCouldNotConnectExc)},
        {-16, typeid(CameraCouldNotConnectExc)},
        {-17, typeid(CameraCouldNotConnectExc)},
        {-18, typeid(CameraCouldNotConnectExc)},
        {-20, typeid(PropertyNotFoundExc)},
        {-22, typeid(PropertyTypeNotFoundExc)},
        {-23, typeid(PropertyWrongTypeExc)},
        {-25, typeid(PropertySetFailedException)},
        {-38, typeid(PropertyOutOfRangeException)},
        {-39, typeid(PropertyValueNotInListException)},
        {-40, typeid(NotificationAlreadyExistsExc)},
        {-41, typeid(NotificationTimeoutExc)},
        {100, typeid(AnotherThreadPendingExc)},
        // Everything else is a plain SdkException.
        {-1, typeid(SdkException)},
        {-21, typeid(SdkException)},
        {-24, typeid(SdkException)},
        {-42, typeid(SdkException)},
        {-43, typeid(SdkException)},
        {-44, typeid(SdkException)},
        {-45, typeid(SdkException)},
        {-70, typeid(SdkException)},
        {-90, typeid(SdkException)},
        {-91, typeid(SdkException)},
        {-99, typeid(SdkException)},
    };
    for (const Mapping& row : table) {
        SCOPED_TRACE(row.m_code);
        const std::string text = "text of code " + std::to_string(row.m_code);
        Quon::CameraSdkC::SetError(row.m_code, text.c_str(), "test");
        std::type_index type = typeid(void);
        ErrorCode code = ErrorCode::Success;
        std::string message;
        CatchThrown([&] { ThrowOnError(row.m_code); }, type, code, message);
        EXPECT_EQ(type, row.m_type);
        // Whatever class is chosen, GetErrorCode returns the very code given to ThrowOnError,
        // including codes that map to the plain SdkException.
        EXPECT_EQ(static_cast<int>(code), row.m_code);
        EXPECT_EQ(message, text);
    }
}

// -60 and -62 both throw ImageReceiveTimeoutExc, each with a fixed message that ignores the stored
// text. Each still reports its own code.
TEST(ThrowOnError, ImageWaitsCarryFixedMessagesWhateverTheLastError)
{
    const struct {
        int m_code;
        const char* m_message;
    } table[] = {{-60, "pending wait call timed out"}, {-62, "pending thread was woken"}};
    for (const auto& row : table) {
        Quon::CameraSdkC::SetError(row.m_code, "some earlier text", "test");
        std::type_index type = typeid(void);
        ErrorCode code = ErrorCode::Success;
        std::string message;
        CatchThrown([&] { ThrowOnError(row.m_code); }, type, code, message);
        EXPECT_EQ(type, std::type_index(typeid(ImageReceiveTimeoutExc)));
        EXPECT_EQ(static_cast<int>(code), row.m_code);
        EXPECT_EQ(message, row.m_message);
    }
}

// Code 0 throws nothing, even though a stale -23 is still stored as the last error.
TEST(ThrowOnError, SuccessThrowsNothing)
{
    Quon::CameraSdkC::SetError(-23, "stale", "test");
    EXPECT_NO_THROW(ThrowOnError(0));
}

// A default-constructed SdkException copies the last error text when it is built: setting "second"
// afterwards leaves what() at "first". Its code is InternalError, independent of the stored code.
TEST(SdkException, DefaultCarriesInternalErrorAndTheMessageAtConstruction)
{
    Quon::CameraSdkC::SetError(-1, "first", "test");
    const SdkException error;
    Quon::CameraSdkC::SetError(-3, "second", "test");
    EXPECT_EQ(error.GetErrorCode(), ErrorCode::InternalError);
    EXPECT_STREQ(error.what(), "first");

    const SdkException explicitMessage("own words", ErrorCode::NotificationTimeout);
    EXPECT_STREQ(explicitMessage.what(), "own words");
    EXPECT_EQ(explicitMessage.GetErrorCode(), ErrorCode::NotificationTimeout);
}
