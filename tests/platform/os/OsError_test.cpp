// Tests of the last-error slot and the message texts.
#include "OsError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

// Checks that each thread has its own last error and that OsFormatMessage returns the expected
// texts while leaving both the last error and errno as they were.
TEST(OsErrorTest, LastErrorBelongsToTheThread) {
    OsSetLastError(ENOENT);
    uint32_t uiOtherBefore = 1, uiOtherAfter = 1;
    std::thread other([&] {
        uiOtherBefore = OsGetLastError();
        OsSetLastError(EACCES);
        uiOtherAfter = OsGetLastError();
    });
    other.join();
    // A new thread starts at 0; it does not take over the ENOENT set by the thread that made it.
    EXPECT_EQ(0u, uiOtherBefore);
    EXPECT_EQ(static_cast<uint32_t>(EACCES), uiOtherAfter);
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), OsGetLastError());
}

TEST(OsErrorTest, FormatMessageTexts) {
    struct Case {
        uint32_t uiError;
        std::u16string wstrText;
    } cases[] = {
        {ENOENT, u"No such file or directory"},
        {EACCES, u"Permission denied"},
        {ENOMEM, u"Cannot allocate memory"},
        {OS_ERROR_NO_UNICODE_TRANSLATION, u"Invalid or incomplete multibyte or wide character"},
        {OS_ERROR_INVALID_PARAMETER, u"Invalid argument"},
        {OS_ERROR_INSUFFICIENT_BUFFER, u"No buffer space available"},
        {99999, u"Unknown error 99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiError);
        // Both slots get known values first, so a change made on the way to a correct text still
        // shows below.
        OsSetLastError(7);
        errno = 0;
        EXPECT_EQ(c.wstrText, OsFormatMessage(c.uiError));
        EXPECT_EQ(7u, OsGetLastError());
        EXPECT_EQ(0, errno);
    }
}

} // namespace
