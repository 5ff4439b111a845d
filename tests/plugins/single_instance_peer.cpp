// A tiny application for the single-instance tests: the headless backend and the
// single-instance plugin. Usage: single_instance_peer IDENTIFIER RECORD_FILE [ARG...]
//
// It appends one JSON line to RECORD_FILE when it is ready ({"ready":PID}) and one for
// every second start it is handed ({"args":[…],"cwd":"…"}). A second start whose
// arguments include "exit-now" ends it; one with "restart-now" restarts it.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "framework/app/builder.hpp"
#include "framework/plugins/single_instance.hpp"

namespace {

void record(const std::string& file, const nlohmann::json& line) {
    std::ofstream out(file, std::ios::app);
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

bool has(const std::vector<std::string>& args, std::string_view wanted) {
    return std::find(args.begin(), args.end(), wanted) != args.end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IDENTIFIER RECORD_FILE [ARG...]\n", argv[0]);
        return 2;
    }
    std::string record_file = argv[2];
    fw::Context context;
    context.identifier = argv[1];
    context.windows.push_back(fw::WindowConfig{.label = "main", .url = "index.html", .title = "peer"});

    auto on_second_instance = [record_file](const fw::AppHandle& app, std::vector<std::string> args,
                                            std::string cwd) {
        record(record_file, {{"args", args}, {"cwd", cwd}});
        if (has(args, "exit-now"))
            app.exit(0);
        else if (has(args, "restart-now"))
            app.restart();
    };
    fw::Builder builder;
    builder.window_backend(fw::make_headless_backend()).plugin(fw::make_single_instance_plugin(on_second_instance));
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    return app->run([record_file](const fw::AppHandle&, const fw::RunEvent& event) {
        if (std::holds_alternative<fw::run_event::Ready>(event))
            record(record_file, {{"ready", ::getpid()}});
    });
}
