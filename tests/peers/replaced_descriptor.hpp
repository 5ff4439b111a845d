#pragma once
// One of this process's standard descriptors replaced by another for the life of the
// value, then put back; the stdio stream on it is flushed at both ends.

#include <cstdio>

#include "framework/os/unique_fd.hpp"

namespace zelv::peers {

class ReplacedDescriptor {
public:
    // `stream` is the stdio stream on `target` (stdout for 1, stderr for 2).
    ReplacedDescriptor(std::FILE* stream, int target, int replacement);
    ReplacedDescriptor(const ReplacedDescriptor&) = delete;
    ReplacedDescriptor& operator=(const ReplacedDescriptor&) = delete;
    ~ReplacedDescriptor();

private:
    std::FILE* m_stream;
    int m_target;
    fw::UniqueFd m_saved;
};

}  // namespace zelv::peers
