#include "tests/peers/update_signing.hpp"

#include <fstream>

#include "framework/base/base64.hpp"
#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"

namespace zelv::peers {

namespace {

fw::Status ran(const CapturedRun& run, std::string_view what) {
    if (run.exit_code != 0)
        return fw::fail(std::string(what) + " failed: " + run.err + run.out);
    return fw::ok();
}

}  // namespace

fw::Result<SigningKey> SigningKey::generate() {
    SigningKey key;
    auto dir = key.m_dir->path();
    FW_TRY(ran(run_captured({"minisign", "-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()}),
               "minisign -G"));
    return key;
}

std::string SigningKey::public_key_file() const { return file_content(m_dir->path() / "key.pub"); }

std::string SigningKey::public_key_base64() const {
    auto file = public_key_file();
    return fw::encode_base64({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
}

fw::Result<std::string> SigningKey::sign(const std::filesystem::path& file, SignatureForm form) const {
    auto signature = m_dir->path() / "last.minisig";
    std::vector<std::string> argv{"minisign", "-S", "-s", (m_dir->path() / "key.sec").string(), "-m", file.string(),
                                  "-x", signature.string()};
    if (form == SignatureForm::Legacy)
        argv.push_back("-l");
    FW_TRY(ran(run_captured(argv), "minisign -S"));
    return file_content(signature);
}

void write_tree(const std::filesystem::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [relative, content] : files) {
        auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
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
    return ran(run_captured({"tar", "-czf", archive.string(), "-C", tree.path().string(), "."}), "tar -czf");
}

}  // namespace zelv::peers
