#include "src/platform/local_time.hpp"

namespace zelv::platform {

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);  // The thread-safe form: print calls run on several workers.
    return local;
}

}  // namespace zelv::platform
