/*
 * Checks that an error text is the system's message followed by the number, for an unknown number
 * too, and for errno as last_os_error_text reads it.
 */
#include "framework/os/os_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(OsErrorText, SystemMessageThenTheNumber) {
    EXPECT_EQ(os_error_text(ECONNREFUSED), "Connection refused (os error 111)");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EAGAIN), "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(os_error_text(9999), "Unknown error 9999 (os error 9999)");
    errno = EPIPE;
    EXPECT_EQ(last_os_error_text(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace fw
