#pragma once
// A file size limit for this process while the object lives: a write past it fails with
// EFBIG, as a write onto a full disk fails with ENOSPC, without root and without a
// filesystem of its own.

#include <sys/resource.h>

#include <csignal>

namespace zelv::peers {

class FileSizeLimit {
public:
    // Lowers the soft limit only, so that it can be given back, and ignores SIGXFSZ,
    // which would otherwise end the process at the first write past it.
    explicit FileSizeLimit(rlim_t bytes);
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit();

private:
    rlimit m_limit{};
    struct sigaction m_action {};
};

}  // namespace zelv::peers
