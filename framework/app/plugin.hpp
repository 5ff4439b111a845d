#pragma once

#include <string>
#include <string_view>

#include "framework/app/run_event.hpp"
#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

class AppHandle;

// A plugin of the framework: set up once when the application is built, answers
// the page's "plugin:NAME|COMMAND" calls that the permission check let through,
// and sees every run event.
class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;
    virtual Status setup(const AppHandle&) { return ok(); }
    // `command` is the part after "|". False: the framework answers "Command {} not found".
    virtual bool invoke(const AppHandle&, std::string_view /*command*/, const Invoke&) { return false; }
    virtual void on_run_event(const AppHandle&, const RunEvent&) {}
};

}  // namespace fw
