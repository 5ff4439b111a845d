/*
 * Checks fw::glob_match against a table of pattern and text pairs. The whole text must match and
 * case counts. "*" takes any run of characters, including none, and "?" takes exactly one.
 */
#include "framework/ipc/glob_match.hpp"

#include <gtest/gtest.h>

namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(GlobMatch, MatchesStarQuestionMarkAndLiterals) {
    const GlobCase cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "main", false},
        {"*", "", true},
        {"*", "anything", true},
        {"main-*", "main-", true},
        {"main-*", "main-settings", true},
        {"main-*", "main", false},
        {"*-view", "print-view", true},
        {"*-view", "print-viewer", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*bc", "abcbc", true},
        {"?", "m", true},
        {"?", "", false},
        {"?", "mm", false},
        {"m??n", "main", true},
        {"m??n", "moon!", false},
        {"**", "x", true},
    };
    // Each row is unpacked by structured binding, and the message names the pair. For "a*bc" to
    // match "abcbc", the star must pass over the first "bc" and take a whole "bc" of its own.
    for (const auto& [pattern, text, matches] : cases)
        EXPECT_EQ(fw::glob_match(pattern, text), matches) << "pattern \"" << pattern << "\", text \"" << text << "\"";
}

}  // namespace
