#include "src/lib.hpp"

int main() {
    zelv::run();
    return 0;
}
