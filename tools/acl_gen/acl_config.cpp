/*
 * Reads the ACL generator's input: permission manifests from one folder and capabilities from
 * another. load_acl_config lists the *.json files of each folder in name order and parses each one
 * with duplicate keys refused. It then reads the file through read_manifest or read_capability and
 * stops at the first failure, whose message is prefixed with the file's path. Every reader refuses
 * unknown members, missing required members and empty texts, and each message names the part it
 * was reading. Manifests are finally sorted by key, while capabilities keep the order of their
 * file names.
 */
#include "tools/acl_gen/acl_config.hpp"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "framework/base/json_unique_keys.hpp"

namespace acl_gen {

namespace {

fw::Status require_object(const Json& json, std::string_view what) {
    if (!json.is_object())
        return fw::fail(fmt::format("{} must be an object", what));
    return fw::ok();
}

// Refuses members no reader looks at, so a misspelt key fails instead of being ignored.
fw::Status require_object(const Json& json, std::string_view what, std::initializer_list<std::string_view> known) {
    // The object check comes first, so that items() only ever walks the members of an object.
    FW_TRY(require_object(json, what));
    for (const auto& [key, value] : json.items())
        if (std::ranges::find(known, key) == known.end())
            return fw::fail(fmt::format("{} has the unknown member \"{}\"", what, key));
    return fw::ok();
}

// Returns a pointer into object, which is valid only as long as object lives, or null when the key
// is absent.
const Json* member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An absent key and a present but non-text or empty value give different messages, e.g. "the
// manifest lacks \"key\"" for the first.
fw::Result<std::string> read_text(const Json& object, std::string_view key, std::string_view what) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return fw::fail(fmt::format("{} lacks \"{}\"", what, key));
    if (!value->is_string() || value->get_ref<const std::string&>().empty())
        return fw::fail(fmt::format("\"{}\" of {} must be a non-empty text", key, what));
    return value->get<std::string>();
}

// An empty list is accepted, but each item must be a non-empty text: ["a",""] fails on its second
// item.
fw::Result<std::vector<std::string>> read_text_list(const Json& object, std::string_view key, std::string_view what) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return fw::fail(fmt::format("{} lacks \"{}\"", what, key));
    if (!value->is_array())
        return fw::fail(fmt::format("\"{}\" of {} must be a list of texts", key, what));
    std::vector<std::string> texts;
    for (const Json& item : *value) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty())
            return fw::fail(fmt::format("\"{}\" of {} must be a list of non-empty texts", key, what));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// key, the manifest's key, serves only to name the set in messages; the identifier must be exactly
// "default".
fw::Result<fw::PermissionSet> read_default_set(const Json& json, std::string_view key) {
    const std::string what = fmt::format("the default set of \"{}\"", key);
    FW_TRY(require_object(json, what, {"identifier", "permissions"}));
    std::string identifier = FW_TRY(read_text(json, "identifier", what));
    if (identifier != "default")
        return fw::fail(fmt::format("{} must have the identifier \"default\", not \"{}\"", what, identifier));
    return fw::PermissionSet{std::move(identifier), FW_TRY(read_text_list(json, "permissions", what))};
}

// Both "allow" and "deny" are required, because read_text_list fails when either is absent, but
// either may be an empty list. A colon in the identifier is refused.
fw::Result<fw::PermissionEntry> read_entry(const std::string& identifier, const Json& json, std::string_view key) {
    if (identifier.find(':') != std::string::npos)
        return fw::fail(fmt::format("the permission identifier \"{}\" of \"{}\" contains \":\"", identifier, key));
    const std::string what = fmt::format("the permission \"{}:{}\"", key, identifier);
    FW_TRY(require_object(json, what, {"commands"}));
    const Json* commands = member(json, "commands");
    if (commands == nullptr)
        return fw::fail(fmt::format("{} lacks \"commands\"", what));
    const std::string commands_what = fmt::format("the commands of {}", what);
    FW_TRY(require_object(*commands, commands_what, {"allow", "deny"}));
    return fw::PermissionEntry{identifier, FW_TRY(read_text_list(*commands, "allow", commands_what)),
                               FW_TRY(read_text_list(*commands, "deny", commands_what))};
}

// Only the two texts are accepted: "local" gives LocalOnly and "any" gives AnyOrigin.
fw::Result<fw::OriginRule> read_origin_rule(const Json& json, std::string_view what) {
    const std::string origins = FW_TRY(read_text(json, "origins", what));
    if (origins == "local")
        return fw::OriginRule::LocalOnly;
    if (origins == "any")
        return fw::OriginRule::AnyOrigin;
    return fw::fail(fmt::format("\"origins\" of {} must be \"local\" or \"any\", not \"{}\"", what, origins));
}

// The whole file is read as bytes and parsed as a single document; an unopenable file gives
// "cannot be read", which read_file_with prefixes with the path.
fw::Result<Json> read_json_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fw::fail("cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A repeated permission identifier would otherwise pass unseen: the DOM parser
    // keeps one of two equal keys.
    return fw::json_read::parse_refusing_any_duplicate(text);
}

// The *.json files of a folder, ordered by name so the output never depends on the
// order of the directory listing.
fw::Result<std::vector<std::filesystem::path>> json_files(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // The loop stops on the first listing error, which is then reported after the loop. Only
    // direct entries whose extension is exactly ".json" are taken, so "a.JSON" and files in
    // subfolders are skipped.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".json")
            files.push_back(it->path());
    if (error)
        return fw::fail(fmt::format("{}: cannot be listed: {}", folder.string(), error.message()));
    std::ranges::sort(files);
    return files;
}

// Reads one file with `reader`, naming the file in a failure.
template <class Reader>
auto read_file_with(const std::filesystem::path& file, Reader reader)
    -> decltype(reader(std::declval<const Json&>())) {
    // Both failure kinds carry the path, e.g. "caps/a.json: the capability lacks \"identifier\"".
    auto json = read_json_file(file);
    if (!json)
        return fw::fail(fmt::format("{}: {}", file.string(), json.error()));
    auto read = reader(*json);
    if (!read)
        return fw::fail(fmt::format("{}: {}", file.string(), read.error()));
    return read;
}

}  // namespace

// "key" and "permissions" are required and "default" is optional. The key is read first because
// the default set's messages and the entry messages both name it.
fw::Result<fw::PermissionManifest> read_manifest(const Json& json) {
    FW_TRY(require_object(json, "the manifest", {"key", "default", "permissions"}));
    fw::PermissionManifest manifest;
    manifest.key = FW_TRY(read_text(json, "key", "the manifest"));
    if (const Json* default_set = member(json, "default"))
        manifest.default_set = FW_TRY(read_default_set(*default_set, manifest.key));
    const Json* permissions = member(json, "permissions");
    if (permissions == nullptr)
        return fw::fail(fmt::format("the manifest \"{}\" lacks \"permissions\"", manifest.key));
    FW_TRY(require_object(*permissions, fmt::format("the permissions of \"{}\"", manifest.key)));
    // nlohmann's object keeps its keys sorted, so the entries come in identifier order.
    for (const auto& [identifier, entry] : permissions->items())
        manifest.permissions.push_back(FW_TRY(read_entry(identifier, entry, manifest.key)));
    return manifest;
}

// A description is checked but not kept. "windows" is required even when webviews are given, but
// it may be empty as long as "webviews" is not: windows [] with webviews ["w"] passes, while two
// empty lists fail.
fw::Result<Capability> read_capability(const Json& json) {
    FW_TRY(require_object(json, "the capability",
                          {"identifier", "description", "windows", "webviews", "origins", "permissions"}));
    Capability capability;
    capability.identifier = FW_TRY(read_text(json, "identifier", "the capability"));
    const std::string what = fmt::format("the capability \"{}\"", capability.identifier);
    if (json.contains("description"))
        FW_TRY(read_text(json, "description", what));
    capability.windows = FW_TRY(read_text_list(json, "windows", what));
    if (json.contains("webviews"))
        capability.webviews = FW_TRY(read_text_list(json, "webviews", what));
    if (capability.windows.empty() && capability.webviews.empty())
        return fw::fail(fmt::format("{} names no window or webview", what));
    capability.origin = FW_TRY(read_origin_rule(json, what));
    capability.permissions = FW_TRY(read_text_list(json, "permissions", what));
    return capability;
}

fw::Result<AclConfig> load_acl_config(const std::filesystem::path& permissions_dir,
                                      const std::filesystem::path& capabilities_dir) {
    AclConfig config;
    for (const auto& file : FW_TRY(json_files(permissions_dir)))
        config.manifests.push_back(FW_TRY(read_file_with(file, read_manifest)));
    for (const auto& file : FW_TRY(json_files(capabilities_dir)))
        config.capabilities.push_back(FW_TRY(read_file_with(file, read_capability)));
    // Sorted by key after reading, so manifest order follows the keys rather than the file names;
    // capabilities keep the order of their file names.
    std::ranges::sort(config.manifests, {}, &fw::PermissionManifest::key);
    return config;
}

}  // namespace acl_gen
