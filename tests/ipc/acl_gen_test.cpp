/*
 * Checks the generator that reads permission manifests from one folder and a capability file from
 * another, and emits C++ source for the permission table. Each case builds its own temporary
 * folder pair through AclFolders, writes the manifests and capabilities/main.json, and calls
 * generate. A successful result is searched for expected grant and deny rows. A failure is checked
 * by the end of its error text. Manifests refer to each other through default sets, so the success
 * case covers nested resolution, and the failure table covers unknown references, cycles,
 * duplicate keys and malformed members.
 */
#include "tools/acl_gen/acl_generation.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A permissions folder and a capabilities folder of the test's own, removed after.
class AclFolders {
public:
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a mutable string; each instance
    // gets its own root with the two folders the generator reads.
    AclFolders() {
        std::string pattern = (fs::temp_directory_path() / "acl_gen_test.XXXXXX").string();
        root = mkdtemp(pattern.data());
        fs::create_directory(root / "permissions");
        fs::create_directory(root / "capabilities");
    }
    // Removes the whole tree, so each test and each row starts from empty folders.
    ~AclFolders() { fs::remove_all(root); }

    void manifest(const std::string& name, const std::string& text) const { write(root / "permissions" / name, text); }
    // Every capability goes to the same main.json, so a later call replaces an earlier one.
    void capability(const std::string& text) const { write(root / "capabilities" / "main.json", text); }
    fw::Result<std::string> generate() const {
        return acl_gen::generate_permission_table(root / "permissions", root / "capabilities");
    }

    fs::path root;

private:
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
};

// The default set of core:app grants only allow-name. allow-app-hide is defined but never
// referenced, and the two deny permissions list commands only under deny.
const std::string app_manifest = R"({
  "key": "core:app",
  "default": {"identifier": "default", "permissions": ["allow-name"]},
  "permissions": {
    "allow-app-hide": {"commands": {"allow": ["app_hide"], "deny": []}},
    "allow-name": {"commands": {"allow": ["name"], "deny": []}},
    "deny-app-hide": {"commands": {"allow": [], "deny": ["app_hide"]}},
    "deny-name": {"commands": {"allow": [], "deny": ["name"]}}
  }
})";
// core's default set pulls in core:app:default, giving two levels of nesting; a reference is the
// plugin key, which may itself hold a colon, followed by the identifier.
const std::string core_manifest =
    R"({"key": "core", "default": {"identifier": "default", "permissions": ["core:app:default"]}, "permissions": {}})";
// shell has no default set, so a reference to shell:default must be refused.
const std::string shell_manifest = R"({"key": "shell", "permissions": {
    "allow-open": {"commands": {"allow": ["open"], "deny": []}}}})";

// Wraps a comma-separated list of quoted references into a capability for the window main with
// local origins.
std::string capability_granting(const std::string& permissions) {
    return R"({"identifier": "main-window", "windows": ["main"], "origins": "local", "permissions": [)" + permissions +
           "]}";
}

TEST(AclGen, ResolvesNestedDefaultSetsIntoGrantsOfTheCapability) {
    AclFolders folders;
    folders.manifest("core.json", core_manifest);
    folders.manifest("core-app.json", app_manifest);
    folders.manifest("shell.json", shell_manifest);
    folders.capability(capability_granting(R"("core:default", "shell:allow-open")"));
    auto source = folders.generate();
    ASSERT_TRUE(source) << source.error();
    // A grant row names the command as plugin:<name>|<command>, where core:app appears as app,
    // then lists the windows, an empty list and the origin rule taken from "local".
    EXPECT_NE(source->find(R"({"plugin:app|name", {"main"}, {}, fw::OriginRule::LocalOnly},)"), std::string::npos);
    EXPECT_NE(source->find(R"({"plugin:shell|open", {"main"}, {}, fw::OriginRule::LocalOnly},)"), std::string::npos);
    // allow-app-hide cannot be reached from the capability, so its command gets no grant.
    EXPECT_EQ(source->find("plugin:app|app_hide"), std::string::npos);
    // Deny permissions are emitted with their commands even though no capability names them.
    EXPECT_NE(source->find(R"({"deny-app-hide", {}, {"app_hide"}},)"), std::string::npos);
    EXPECT_NE(source->find("const fw::PermissionAuthority& generated_permission_authority()"), std::string::npos);
}

// expected is matched against the end of the error, so whatever comes before it, such as a path,
// may vary.
struct FailureCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> manifests;  // File name, text.
    std::string capability;
    std::string expected;  // The end of the error text, after the file name if any.
};

// Unknown references are reported with the chain of default sets that leads to them, innermost
// first. A default set is checked even when no capability reaches it, and a cycle is reported with
// the sets that lead back to its start.
TEST(AclGen, RefusesUnknownReferencesAndMalformedFiles) {
    const std::string good_capability = capability_granting(R"("core:default")");
    // Manifest errors begin with the file's name. A manifest needs a key and an object of
    // permissions, each permission needs allow and deny lists of texts, and a default set must
    // have the identifier default.
    const FailureCase cases[] = {
        {"unknown permission of a capability",
         {{"core.json", core_manifest}, {"core-app.json", app_manifest}, {"shell.json", shell_manifest}},
         capability_granting(R"("shell:allow-opn")"),
         R"(the permission "shell:allow-opn" is unknown, in the capability "main-window")"},
        {"unknown plugin of a capability",
         {{"core.json", core_manifest}, {"core-app.json", app_manifest}},
         capability_granting(R"("updater:default")"),
         R"(the permission "updater:default" names an unknown plugin, in the capability "main-window")"},
        {"default set that the manifest lacks",
         {{"core.json", core_manifest}, {"core-app.json", app_manifest}, {"shell.json", shell_manifest}},
         capability_granting(R"("shell:default")"),
         R"(the permission "shell:default" is unknown, in the capability "main-window")"},
        {"reference without a plugin",
         {{"core.json", core_manifest}, {"core-app.json", app_manifest}},
         capability_granting(R"("default")"),
         R"(the permission reference "default" names no plugin, in the capability "main-window")"},
        {"unknown set in a default set that no capability uses",
         {{"core.json", R"({"key": "core", "default": {"identifier": "default", "permissions": ["core:path:default"]},
                            "permissions": {}})"},
          {"core-app.json", app_manifest}},
         capability_granting(R"("core:app:default")"),
         R"(the permission "core:path:default" names an unknown plugin, in the default set of "core")"},
        {"unknown local identifier in a default set",
         {{"core.json", core_manifest},
          {"core-app.json",
           R"({"key": "core:app", "default": {"identifier": "default", "permissions": ["allow-nam"]},
               "permissions": {}})"}},
         good_capability,
         R"(the permission "core:app:allow-nam" is unknown, in the default set of "core:app", in the default set of "core")"},
        {"default sets that include each other",
         {{"a.json", R"({"key": "a", "default": {"identifier": "default", "permissions": ["b:default"]},
                         "permissions": {}})"},
          {"b.json", R"({"key": "b", "default": {"identifier": "default", "permissions": ["a:default"]},
                         "permissions": {}})"}},
         capability_granting(R"("a:default")"),
         R"(the default set of "a" includes itself, in the default set of "b", in the default set of "a")"},
        {"two manifests with one key",
         {{"core.json", core_manifest}, {"core-app.json", app_manifest}, {"core-app-2.json", app_manifest}},
         good_capability, R"(two manifests have the key "core:app")"},
        {"manifest that is not JSON",
         {{"core.json", core_manifest}, {"core-app.json", R"({"key": "core:app", "permissions": {)"}},
         good_capability,
         "core-app.json: parse error at line 1, column 37: syntax error while parsing object key - unexpected end of "
         "input; expected string literal"},
        {"manifest without a key",
         {{"core-app.json", R"({"permissions": {}})"}}, good_capability, "core-app.json: the manifest lacks \"key\""},
        {"manifest with a misspelt member",
         {{"core-app.json", R"({"key": "core:app", "permisions": {}})"}}, good_capability,
         "core-app.json: the manifest has the unknown member \"permisions\""},
        {"manifest whose permissions are a list",
         {{"core-app.json", R"({"key": "core:app", "permissions": []})"}}, good_capability,
         "core-app.json: the permissions of \"core:app\" must be an object"},
        {"permission whose allow list is a text",
         {{"core-app.json", R"({"key": "core:app", "permissions": {"allow-name": {"commands": {"allow": "name",
                                                                                            "deny": []}}}})"}},
         good_capability,
         "core-app.json: \"allow\" of the commands of the permission \"core:app:allow-name\" must be a list of texts"},
        {"permission without a deny list",
         {{"core-app.json", R"({"key": "core:app", "permissions": {"allow-name": {"commands": {"allow": []}}}})"}},
         good_capability,
         "core-app.json: the commands of the permission \"core:app:allow-name\" lacks \"deny\""},
        {"permission identifier given twice",
         {{"core-app.json", R"({"key": "core:app", "permissions": {
             "allow-name": {"commands": {"allow": ["name"], "deny": []}},
             "allow-name": {"commands": {"allow": ["app_hide"], "deny": []}}}})"}},
         good_capability, "core-app.json: duplicate field `allow-name`"},
        {"default set with another identifier",
         {{"core-app.json", R"({"key": "core:app", "default": {"identifier": "base", "permissions": []},
                                "permissions": {}})"}},
         good_capability,
         "core-app.json: the default set of \"core:app\" must have the identifier \"default\", not \"base\""},
        {"capability without windows",
         {{"core.json", core_manifest}, {"core-app.json", app_manifest}},
         R"({"identifier": "main-window", "windows": [], "origins": "local", "permissions": []})",
         "main.json: the capability \"main-window\" names no window or webview"},
        {"capability with an unknown origin rule",
         {{"core.json", core_manifest}, {"core-app.json", app_manifest}},
         R"({"identifier": "main-window", "windows": ["main"], "origins": "remote", "permissions": []})",
         "main.json: \"origins\" of the capability \"main-window\" must be \"local\" or \"any\", not \"remote\""},
    };
    // Each row gets fresh folders, so its own files are the only ones the generator sees.
    for (const auto& [name, manifests, capability, expected] : cases) {
        SCOPED_TRACE(name);
        AclFolders folders;
        for (const auto& [file, text] : manifests)
            folders.manifest(file, text);
        folders.capability(capability);
        auto source = folders.generate();
        ASSERT_FALSE(source);
        EXPECT_TRUE(source.error().ends_with(expected)) << source.error();
    }
}

}  // namespace
