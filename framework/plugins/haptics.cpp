/*
 * Defines a plugin whose only work is refusing four haptics commands, each with the same
 * unavailability text. Any other command is left unhandled, which lets the framework report it as
 * not found.
 */
#include "framework/plugins/haptics.hpp"

#include "framework/plugins/command_refusal.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "haptics";
constexpr std::string_view haptics_unavailable = "haptics are not available on this platform";

class HapticsPlugin final : public Plugin {
public:
    std::string_view name() const override { return plugin_name; }

    bool invoke(const AppHandle&, std::string_view command, const Invoke& invoke) override {
        return refuse_listed_command({"impact_feedback", "notification_feedback", "selection_feedback", "vibrate"},
                                     command, invoke, haptics_unavailable);
    }
};

}  // namespace

std::unique_ptr<Plugin> make_haptics_plugin() { return std::make_unique<HapticsPlugin>(); }

}  // namespace fw
