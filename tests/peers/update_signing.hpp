#pragma once
// Signed update packages for tests: a minisign key pair made by `minisign -G`,
// signatures made by `minisign -S`, and install-tree archives made by `tar`.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "framework/base/result.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::peers {

enum class SignatureForm { Prehashed, Legacy };

class SigningKey {
public:
    // A new key pair without a password.
    static fw::Result<SigningKey> generate();

    // The public-key file, and its Base64 as the updater's settings carry it.
    std::string public_key_file() const;
    std::string public_key_base64() const;

    // The signature file of `file`, by `minisign -S` (with `-l` for the legacy form).
    fw::Result<std::string> sign(const std::filesystem::path& file, SignatureForm form = SignatureForm::Prehashed) const;

private:
    SigningKey() = default;
    std::unique_ptr<TempDir> m_dir = std::make_unique<TempDir>();
};

// A gzip-compressed tar archive of the files (relative path to content), laid out as
// an install tree; written to `archive`.
fw::Status write_tree_archive(const std::filesystem::path& archive, const std::map<std::string, std::string>& files);

// Installs the package into the install tree through one whole update of it, as the
// updater runs one once the package has been downloaded and verified.
fw::Status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& tree);

// Writes the files under `root`, creating folders as needed.
void write_tree(const std::filesystem::path& root, const std::map<std::string, std::string>& files);

// A stand-in for tar, written into `folder` as "tar" for the front of PATH: it writes
// its process id to `pid_file`, then becomes the real tar (found on PATH now) slowed to
// a minute a record, so that an unpack is surely under way when a test ends it.
void write_slow_tar(const std::filesystem::path& folder, const std::filesystem::path& pid_file);

// Whether the process has ended: gone, or a zombie that its new parent has not reaped.
bool process_ended(pid_t pid);

// Every regular file under `root`, by relative path.
std::map<std::string, std::string> read_tree(const std::filesystem::path& root);

}  // namespace zelv::peers
