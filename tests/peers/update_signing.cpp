/*
 * Test helpers for updates. SigningKey owns a temporary directory with a minisign key pair made by
 * generate(), and each sign() writes its signature over last.minisig there and returns it as text.
 * Other helpers install a package into a tree through TreeUpdate, write and read a folder as a map
 * from relative path to content, pack such a map with tar, put a stalling tar wrapper first, and
 * tell from /proc whether a process has ended. External commands run through run_captured, and
 * ran() turns a non-zero exit into a failure that carries the command's output.
 */
#include "tests/peers/update_signing.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "framework/plugins/updater/install_tree.hpp"
#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"

namespace zelv::peers {

namespace {

fw::Status ran(const CapturedRun& run, std::string_view what) {
    // Standard error comes before standard output in the message.
    if (run.exit_code != 0)
        return fw::fail(std::string(what) + " failed: " + run.err + run.out);
    return fw::ok();
}

}  // namespace

fw::Result<SigningKey> SigningKey::generate() {
    SigningKey key;
    auto dir = key.m_dir->path();
    // -W leaves the secret key without a password, so signing later needs no input.
    FW_TRY(ran(run_captured({"minisign", "-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()}),
               "minisign -G"));
    return key;
}

std::string SigningKey::public_key_file() const { return file_content(m_dir->path() / "key.pub"); }

std::string SigningKey::public_key_base64() const {
    auto file = public_key_file();
    // The whole .pub file is encoded, its comment line as well as the key line.
    return fw::encode_base64({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
}

fw::Result<std::string> SigningKey::sign(const std::filesystem::path& file, SignatureForm form) const {
    auto signature = m_dir->path() / "last.minisig";
    std::vector<std::string> argv{"minisign", "-S", "-s", (m_dir->path() / "key.sec").string(), "-m", file.string(),
                                  "-x", signature.string()};
    // -l asks minisign for a legacy signature instead of its default prehashed one.
    if (form == SignatureForm::Legacy)
        argv.push_back("-l");
    FW_TRY(ran(run_captured(argv), "minisign -S"));
    return file_content(signature);
}

fw::Status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& tree) {
    // A release no test installs twice into one tree, so none is refused as installed.
    auto update = FW_TRY(fw::TreeUpdate::begin(tree, fw::parse_semver("9.9.9").value(),
                                               std::make_shared<fw::LiveUpdates>(nullptr)));
    std::ofstream(update.package_file(), std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    return update.install();
}

void write_tree(const std::filesystem::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [relative, content] : files) {
        auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        // Each file is truncated and written whole; parents are made first, so "a/b/c.txt" works
        // in an empty root.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
}

std::map<std::string, std::string> read_tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = file_content(entry.path());
    return files;
}

fw::Status write_tree_archive(const std::filesystem::path& archive, const std::map<std::string, std::string>& files) {
    TempDir tree;
    write_tree(tree.path(), files);
    // -C with "." packs the tree's contents, not the temporary folder's own name.
    return ran(run_captured({"tar", "-czf", archive.string(), "-C", tree.path().string(), "."}), "tar -czf");
}

void write_slow_tar(const std::filesystem::path& folder, const std::filesystem::path& pid_file) {
    std::string real_tar;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (std::size_t start = 0; start <= path.size() && real_tar.empty();) {
        // Walks PATH one segment at a time: for "/bin:/usr/bin" it tries /bin/tar, then
        // /usr/bin/tar, and stops at the first executable one.
        const auto end = std::min(path.find(':', start), path.size());
        const auto candidate = std::filesystem::path(path.substr(start, end - start)) / "tar";
        if (::access(candidate.c_str(), X_OK) == 0)
            real_tar = candidate.string();
        start = end + 1;
    }
    ASSERT_FALSE(real_tar.empty()) << "no tar on PATH";
    const auto script = folder / "tar";
    // exec keeps the shell's PID for tar, so the written PID is tar's; each checkpoint then sleeps
    // 60 s, keeping the archive job running until the test stops it.
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec '" << real_tar
                          << "' --checkpoint=1 --checkpoint-action=sleep=60 \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state follows the command's name in parentheses, which may hold blanks.
    const auto after_name = line.rfind(')');
    // No stat line means the process is gone; state Z is a zombie, which has ended but is not
    // reaped. For "42 (my tar) Z 1 ..." the state is two characters past the last ')'.
    return after_name != std::string::npos && line.substr(after_name + 2, 1) == "Z";
}

}  // namespace zelv::peers
