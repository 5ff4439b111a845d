/*
 * Tests the minisign reader and verifier: reading a public key file, reading a signature file, and
 * checking a package given as bytes or as a file. The fixture makes a fresh signing key for each
 * test and writes a small package. Its check helper runs the in-memory check and the file check on
 * the same data and requires both to agree, down to the error text.
 */
#include "framework/plugins/updater/minisign.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/update_signing.hpp"

namespace fw {
namespace {

using zelv::peers::SignatureForm;
using zelv::peers::SigningKey;
using zelv::peers::TempDir;

// A view of the string's bytes with no copy; it is valid only while text is.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Minisign : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body when no key can be made. The key sits in
    // an optional so it can be set here.
    void SetUp() override {
        auto made = SigningKey::generate();
        ASSERT_TRUE(made) << made.error();
        key.emplace(std::move(made).value());
        std::ofstream(package_path(), std::ios::binary) << package;
    }
    std::filesystem::path package_path() const { return dir / "package.tar.gz"; }
    // Signs the package as it is on disk at the moment of the call, prehashed by default. On a
    // signing failure it reports it and gives an empty string.
    std::string signature(SignatureForm form = SignatureForm::Prehashed) const {
        auto signed_file = key->sign(package_path(), form);
        EXPECT_TRUE(signed_file) << signed_file.error();
        return signed_file ? *signed_file : std::string();
    }
    // The check of the bytes in memory, which the file's check, piece by piece, matches.
    Status check(const std::string& key_file, const std::string& signature_file, std::string_view data) const {
        // FW_TRY returns early, so an unreadable key or signature file gives the reading error and
        // no verification runs.
        auto public_key = FW_TRY(minisign::read_public_key(key_file));
        auto read = FW_TRY(minisign::read_signature(signature_file));
        auto in_memory = minisign::verify(public_key, read, bytes_of(data));
        const auto file = dir / "checked";
        // The file is rewritten for every check, so it always holds exactly the data passed in.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
        auto from_file = minisign::verify_file(public_key, read, file);
        // The two checks must agree on success, and when both refuse, on the error text.
        EXPECT_EQ(bool(from_file), bool(in_memory));
        if (!from_file && !in_memory) {
            EXPECT_EQ(from_file.error(), in_memory.error());
        }
        return in_memory;
    }

    TempDir dir;
    std::optional<SigningKey> key;
    std::string package = "the package's bytes\n";
};

TEST_F(Minisign, AcceptsWhatMinisignSignedAndNothingElse) {
    const auto good = signature();
    auto accepted = check(key->public_key_file(), good, package);
    EXPECT_TRUE(accepted) << accepted.error();

    auto other = SigningKey::generate();
    ASSERT_TRUE(other) << other.error();
    std::string changed_comment = good;
    // 18 is the length of "\ntrusted comment: ", so the "x" goes in front of the comment's first
    // character, which leaves the comment's signature stale.
    changed_comment.insert(changed_comment.find("\ntrusted comment: ") + 18, "x");

    struct Case {
        const char* name;
        std::string key_file;
        std::string signature_file;
        std::string data;
        std::string error;
    };
    const Case cases[] = {
        {"changed package", key->public_key_file(), good, package + "!", "the signature does not match the package"},
        {"truncated package", key->public_key_file(), good, package.substr(0, 5),
         "the signature does not match the package"},
        {"changed trusted comment", key->public_key_file(), changed_comment, package,
         "the trusted comment's signature does not match"},
        {"legacy form", key->public_key_file(), signature(SignatureForm::Legacy), package,
         "the signature is in minisign's legacy form, which signs the file unhashed; only prehashed signatures "
         "are accepted"},
    };
    for (const auto& c : cases) {
        auto refused = check(c.key_file, c.signature_file, c.data);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error(), c.error) << c.name;
    }

    // A signature checked with another key is refused with an error naming the key it was made
    // with.
    auto wrong_key = check(other->public_key_file(), good, package);
    ASSERT_FALSE(wrong_key);
    EXPECT_TRUE(wrong_key.error().starts_with("the signature was made with the key ")) << wrong_key.error();
    // minisign names the same id in its files' comment lines.
    auto id_line = key->public_key_file().substr(0, key->public_key_file().find('\n'));
    EXPECT_NE(wrong_key.error().find(id_line.substr(id_line.rfind(' ') + 1)), std::string::npos) << wrong_key.error();
}

// A package read from its file in several pieces is hashed whole, to its last byte.
TEST_F(Minisign, AFileReadInManyPiecesIsVerifiedWhole) {
    package.assign((3u << 20) + 17, '\0');
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>((i * 7919 + i / 4099) & 0xff);
    std::ofstream(package_path(), std::ios::binary | std::ios::trunc) << package;
    const auto good = signature();
    auto accepted = check(key->public_key_file(), good, package);
    EXPECT_TRUE(accepted) << accepted.error();
    auto changed = package;
    // Flipping one bit of the last byte shows that the check reaches the final byte.
    changed.back() ^= 1;
    auto refused = check(key->public_key_file(), good, changed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the signature does not match the package");

    // A package file that does not exist gives an error carrying the operating system's message
    // and number.
    auto missing = minisign::verify_file(minisign::read_public_key(key->public_key_file()).value(),
                                         minisign::read_signature(good).value(), dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot read the package: No such file or directory (os error 2)");
}

TEST_F(Minisign, RefusesMalformedFiles) {
    const auto good_key = key->public_key_file();
    // The key's Base64 line lies between the first and last newline of the key file, which ends
    // with a newline.
    const auto key_line = good_key.substr(good_key.find('\n') + 1, good_key.rfind('\n') - good_key.find('\n') - 1);
    const auto good_signature = signature();
    auto lines = [&] {
        std::vector<std::string> split;
        std::string rest = good_signature;
        for (auto at = rest.find('\n'); at != std::string::npos; at = rest.find('\n')) {
            split.push_back(rest.substr(0, at));
            rest.erase(0, at + 1);
        }
        return split;
    }();
    // A minisign signature file has four lines: untrusted comment, signature, trusted comment and
    // global signature.
    ASSERT_EQ(lines.size(), 4u);
    auto key_bytes = decode_base64(key_line).value();
    // Changing byte 1 alters the two-byte algorithm tag at the start of the key while keeping the
    // length and the Base64 valid.
    key_bytes[1] = 'X';
    const std::string unknown_algorithm = "untrusted comment: k\n" + encode_base64(key_bytes) + "\n";

    struct KeyCase {
        std::string file;
        std::string error_start;
    };
    const KeyCase keys[] = {
        {"", "the public key is not a minisign public-key file"},
        {key_line + "\n", "the public key is not a minisign public-key file"},
        {"comment: k\n" + key_line + "\n", "the public key is not a minisign public-key file"},
        {"untrusted comment: k\n" + key_line.substr(4) + "\n", "the public key has 39 bytes, expected 42"},
        {"untrusted comment: k\n" + key_line + " \n", "the public key is not Base64: Invalid symbol 32, offset 56."},
        {unknown_algorithm, "the public key is not an Ed25519 minisign key"},
    };
    for (const auto& c : keys) {
        auto read = minisign::read_public_key(c.file);
        ASSERT_FALSE(read) << c.file;
        EXPECT_TRUE(read.error().starts_with(c.error_start)) << c.file << ": " << read.error();
    }
    // CRLF line ends and a missing final newline are both accepted.
    EXPECT_TRUE(minisign::read_public_key("untrusted comment: k\r\n" + key_line + "\r\n"));
    EXPECT_TRUE(minisign::read_public_key("untrusted comment: k\n" + key_line));

    auto join = [](std::vector<std::string> parts) {
        std::string file;
        for (auto& part : parts)
            file += part + "\n";
        return file;
    };
    const KeyCase signatures[] = {
        {join({lines[0], lines[1], lines[2]}), "the signature is not a minisign signature file"},
        {join({lines[0], lines[1], "comment: x", lines[3]}), "the signature is not a minisign signature file"},
        {join({lines[0], lines[1].substr(0, 40), lines[2], lines[3]}), "the signature has 30 bytes, expected 74"},
        {join({lines[0], lines[1], lines[2], lines[3].substr(4)}), "the global signature has 61 bytes, expected 64"},
        {join({lines[0], "RXQ" + lines[1].substr(3), lines[2], lines[3]}),
         "the signature's algorithm is not one of minisign's"},
    };
    for (const auto& c : signatures) {
        auto read = minisign::read_signature(c.file);
        ASSERT_FALSE(read) << c.file;
        EXPECT_TRUE(read.error().starts_with(c.error_start)) << c.file << ": " << read.error();
    }
}

}  // namespace
}  // namespace fw
