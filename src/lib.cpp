#include "src/lib.hpp"

namespace zelv {

void run() {}

}  // namespace zelv
