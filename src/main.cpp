#include "src/context/generated_context.hpp"
#include "src/run.hpp"

int main(int argc, char** argv) { zelv::run(argc, argv, zelv::generated_context); }
