#pragma once
// The updates under way in one application. Its exit ends them: an unpack that runs is
// stopped, and the scratch folders they made beside the install tree are removed before
// the process ends, so that a quit leaves nothing there.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw {

// Why an update stopped or refused to start: the application's exit has begun.
inline constexpr std::string_view update_ending_text = "the program is ending";

// Where the updater says what it could not clean up.
using UpdateWarning = std::function<void(std::string_view message)>;

class LiveUpdates {
public:
    explicit LiveUpdates(UpdateWarning warn);
    LiveUpdates(const LiveUpdates&) = delete;
    LiveUpdates& operator=(const LiveUpdates&) = delete;

    void warn(std::string_view message) const;

    // A folder that the exit removes unless it is dropped first; refused once the
    // application is ending.
    Status add_folder(const std::filesystem::path& folder);
    void drop_folder(const std::filesystem::path& folder);

    // While one lives the exit waits before it removes the folders: the unpack and the
    // exchange of the trees run inside one, so the exit never removes a folder that is
    // being put in place. Refused once the application is ending.
    class Step {
    public:
        explicit Step(LiveUpdates& live) : m_live(&live) {}
        Step(Step&& other) noexcept : m_live(std::exchange(other.m_live, nullptr)) {}
        Step& operator=(Step&&) = delete;
        ~Step();

    private:
        LiveUpdates* m_live;
    };
    Result<Step> begin_step();

    // Readable once the application is ending: an unpack waits on it beside its child.
    int ending_fd() const { return m_ending_fd.get(); }
    bool ending() const;

    // On the application's exit: no step or folder is taken any more; the steps that run
    // are waited for (they see `ending_fd`), then the folders are removed.
    void end();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_steps_ended;
    UpdateWarning m_warn;
    UniqueFd m_ending_fd;
    bool m_ending = false;
    int m_steps = 0;
    std::set<std::filesystem::path> m_folders;
};

}  // namespace fw
