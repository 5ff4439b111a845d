/*
 * Hands the command line and a factory of the generated context, built over the embedded assets,
 * to zelv::run.
 */
#include "src/context/embedded_assets.hpp"
#include "src/context/generated_context.hpp"
#include "src/shell/run.hpp"

int main(int argc, char** argv) {
    zelv::run(argc, argv, [] { return zelv::generated_context(zelv::embedded_asset_table()); });
}
