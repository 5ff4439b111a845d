/*
 * Holds what an application's exit needs to stop its updates: a mutex-guarded ending flag, a count
 * of running steps, and the set of scratch folders to remove. add_folder and begin_step refuse
 * once end has set the flag. end also writes to an eventfd that an unpack watches, waits a bounded
 * time for the step count to fall to zero, then removes the folders outside the lock and warns
 * about each one it cannot remove.
 */
#include "framework/plugins/updater/live_updates.hpp"

#include <sys/eventfd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/plugins/updater/scratch_folder.hpp"

namespace fw {

namespace {

constexpr std::string_view not_removed_text =
    "{} was left beside the install tree on the way out: {}; the next update removes it";

// A stopped unpack ends at once (its child is killed); the bound only keeps a wedged
// one from holding the exit.
constexpr std::chrono::seconds step_wait_limit{10};

}  // namespace

// The eventfd starts at zero; if it cannot be made, the descriptor is empty and begin_step refuses
// every step.
LiveUpdates::LiveUpdates(UpdateWarning warn)
    : m_warn(std::move(warn)), m_ending_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void LiveUpdates::warn(std::string_view message) const {
    if (m_warn)
        m_warn(message);
}

Status LiveUpdates::add_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(m_mutex);
    if (m_ending)
        return fail(std::string(update_ending_text));
    m_folders.insert(folder);
    return ok();
}

void LiveUpdates::drop_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(m_mutex);
    m_folders.erase(folder);
}

LiveUpdates::Step::~Step() {
    if (!m_live)
        return;
    std::lock_guard lock(m_live->m_mutex);
    --m_live->m_steps;
    m_live->m_steps_ended.notify_all();
}

Result<LiveUpdates::Step> LiveUpdates::begin_step() {
    std::lock_guard lock(m_mutex);
    // Without its descriptor an unpack could not be stopped: no step starts then.
    if (m_ending || !m_ending_fd)
        return fail(std::string(update_ending_text));
    ++m_steps;
    return Step(*this);
}

bool LiveUpdates::ending() const {
    std::lock_guard lock(m_mutex);
    return m_ending;
}

void LiveUpdates::end() {
    std::set<std::filesystem::path> folders;
    {
        std::unique_lock lock(m_mutex);
        m_ending = true;
        const std::uint64_t one = 1;
        if (m_ending_fd)
            (void)!::write(m_ending_fd.get(), &one, sizeof one);
        // The wait gives up after ten seconds even if steps still run, and the folders are then
        // removed anyway.
        m_steps_ended.wait_for(lock, step_wait_limit, [this] { return m_steps == 0; });
        // Taking the whole set lets the removals below run without the mutex, so drop_folder and
        // ending() are not held up by slow removals.
        folders.swap(m_folders);
    }
    for (const auto& folder : folders)
        if (auto removed = remove_folder(folder); !removed)
            warn(fmt::format(not_removed_text, lossy_path_text(folder), removed.error()));
}

}  // namespace fw
