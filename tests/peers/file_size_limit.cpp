/*
 * The constructor saves the old SIGXFSZ action and limits in members before changing them, and the
 * destructor puts them back.
 */
#include "tests/peers/file_size_limit.hpp"

#include <gtest/gtest.h>

#include "framework/os/os_error.hpp"

namespace zelv::peers {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &m_action), 0) << fw::last_os_error_text();
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_limit), 0) << fw::last_os_error_text();
    // Only the soft limit is lowered; keeping rlim_max lets the destructor raise it again without
    // privilege.
    const rlimit lowered{bytes, m_limit.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0) << fw::last_os_error_text();
}

// The limit is restored before the old SIGXFSZ action, so that action never comes back while
// writes can still pass the lowered limit.
FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_limit);
    ::sigaction(SIGXFSZ, &m_action, nullptr);
}

}  // namespace zelv::peers
