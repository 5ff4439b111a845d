#include "tests/peers/replaced_descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace zelv::peers {

ReplacedDescriptor::ReplacedDescriptor(std::FILE* stream, int target, int replacement)
    : m_stream(stream), m_target(target), m_saved(::fcntl(target, F_DUPFD_CLOEXEC, 0)) {
    std::fflush(m_stream);
    ::dup2(replacement, m_target);
}

ReplacedDescriptor::~ReplacedDescriptor() {
    std::fflush(m_stream);
    // A write that failed on the replacement leaves the stream's error flag set.
    std::clearerr(m_stream);
    ::dup2(m_saved.get(), m_target);
}

}  // namespace zelv::peers
