/*
 * Parses minisign public-key and signature files into fixed-size byte arrays and checks package
 * data against them with libsodium. Both readers split the text with lines_of, check the line
 * count and comment prefixes, then Base64-decode the key or signature line to an exact length with
 * decode_line and slice it with take. verify and verify_file both call need_sodium first. They
 * then compute a BLAKE2b hash of the full output length, in one call or streamed in read_size
 * pieces, and pass it to check_hash, which compares the key ids and then checks both Ed25519
 * signatures.
 */
#include "framework/plugins/updater/minisign.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "framework/base/base64.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw::minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view ed25519 = "Ed";
constexpr std::string_view ed25519_prehashed = "ED";

constexpr std::size_t algorithm_size = 2;
// A key line's bytes are two algorithm bytes, the 8-byte key id and the 32-byte Ed25519 key, 42 in
// all; a signature line is 2 + 8 + 64 = 74.
constexpr std::size_t public_key_size = algorithm_size + sizeof(KeyId) + 32;
constexpr std::size_t signature_size = algorithm_size + sizeof(KeyId) + 64;

// The lines of a file; a final line break is optional and "\r\n" counts as one.
std::vector<std::string_view> lines_of(std::string_view file) {
    // The loop stops once the rest is empty, so "a\r\nb\n" gives {"a", "b"} with no trailing empty
    // line, while "a\n\nb" keeps its empty middle line; a blank line after the last one changes
    // the count the readers check.
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        auto end = file.find('\n');
        auto line = file.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        file.remove_prefix(end + 1);
    }
    return lines;
}

// The exact size check is what lets take copy from fixed offsets later without bounds checks.
Result<std::vector<std::uint8_t>> decode_line(std::string_view what, std::string_view line, std::size_t size) {
    auto bytes = decode_base64(line);
    if (!bytes)
        return fail(fmt::format("the {} is not Base64: {}", what, bytes.error()));
    if (bytes->size() != size)
        return fail(fmt::format("the {} has {} bytes, expected {}", what, bytes->size(), size));
    return std::move(bytes).value();
}

template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    // No bounds check here: callers only pass vectors whose length decode_line has checked to
    // cover offset + N.
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
    return out;
}

std::string_view algorithm_of(const std::vector<std::uint8_t>& bytes) {
    // Reads the first two bytes as text; bytes always has at least algorithm_size bytes because
    // decode_line checked its length.
    return {reinterpret_cast<const char*>(bytes.data()), algorithm_size};
}

std::string key_id_text(const KeyId& id) {
    // minisign shows the id as a little-endian number in upper-case hexadecimal.
    std::string text;
    // Walking the bytes last to first turns the id bytes 01 02 03 04 05 06 07 08 into the text
    // "0807060504030201".
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte)
        text += fmt::format("{:02X}", *byte);
    return text;
}

constexpr std::string_view cannot_read_text = "cannot read the package: {}";
constexpr std::size_t read_size = 1 << 20;

using Hash = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// The data's BLAKE2b-512 hash against the signature, then the global signature.
Status check_hash(const PublicKey& key, const Signature& signature, const Hash& hash) {
    // The id is compared first, so a signature from another key gets a message naming both ids
    // rather than a bare mismatch.
    if (signature.key_id != key.key_id)
        return fail(fmt::format("the signature was made with the key {}, not with the trusted key {}",
                                key_id_text(signature.key_id), key_id_text(key.key_id)));
    // Checks the detached signature over the 64-byte hash, not over the data itself, which is what
    // the prehashed form signs.
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        return fail("the signature does not match the package");
    // The global signature covers the trusted comment, so a changed comment is caught too.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return fail("the trusted comment's signature does not match");
    return ok();
}

Status need_sodium() {
    // sodium_init may be called again and again; only a negative result is a failure.
    if (sodium_init() < 0)
        return fail("libsodium could not be initialised");
    return ok();
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view file) {
    auto lines = lines_of(file);
    // Exactly two lines are required, so a file with an extra blank line at its end is refused.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail("the public key is not a minisign public-key file (an untrusted comment, then the key line)");
    auto bytes = FW_TRY(decode_line("public key", lines[1], public_key_size));
    if (algorithm_of(bytes) != ed25519)
        return fail("the public key is not an Ed25519 minisign key");
    // The key id follows the two algorithm bytes, and the key follows the id.
    return PublicKey{take<8>(bytes, algorithm_size), take<32>(bytes, algorithm_size + 8)};
}

Result<Signature> read_signature(std::string_view file) {
    auto lines = lines_of(file);
    // Only the prefixes of the first and third lines are checked; the untrusted comment's text is
    // ignored.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail("the signature is not a minisign signature file (an untrusted comment, the signature, "
                    "a trusted comment and the global signature)");
    auto bytes = FW_TRY(decode_line("signature", lines[1], signature_size));
    auto algorithm = algorithm_of(bytes);
    if (algorithm == ed25519)
        return fail("the signature is in minisign's legacy form, which signs the file unhashed; "
                    "only prehashed signatures are accepted");
    if (algorithm != ed25519_prehashed)
        return fail("the signature's algorithm is not one of minisign's");
    // The global signature line holds only the 64 signature bytes, with no algorithm or id.
    auto global = FW_TRY(decode_line("global signature", lines[3], 64));
    Signature signature;
    signature.key_id = take<8>(bytes, algorithm_size);
    signature.signature = take<64>(bytes, algorithm_size + 8);
    // The stored comment leaves out the prefix, and check_hash rebuilds the signed message from it
    // in that form.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    signature.global_signature = take<64>(global, 0);
    return signature;
}

Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
    FW_TRY(need_sodium());
    Hash hash{};
    // No key and the full generichash output size, as in verify_file's streamed hash, so both
    // functions hash the same bytes to the same value.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    return check_hash(key, signature, hash);
}

Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file) {
    FW_TRY(need_sodium());
    // O_CLOEXEC keeps the descriptor out of child processes; UniqueFd closes it on every return.
    UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return fail(fmt::format(cannot_read_text, last_os_error_text()));
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> buffer(read_size);
    for (;;) {
        // Reads until end of file; a read interrupted by a signal is retried, and any other
        // failure ends the check with the OS error text.
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(fmt::format(cannot_read_text, last_os_error_text()));
        }
        // got is positive here, so the cast cannot wrap.
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(got));
    }
    Hash hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return check_hash(key, signature, hash);
}

}  // namespace fw::minisign
