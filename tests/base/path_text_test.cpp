#include "framework/base/path_text.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

struct PathCase {
    std::string bytes;
    std::string text;
};

TEST(PathText, ReplacesEachMaximalIllFormedSubsequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    const PathCase cases[] = {
        {"/home/kasa/Zorvanta Yazıcı/api.log", "/home/kasa/Zorvanta Yazıcı/api.log"},
        // The Unicode Standard's example (chapter 3, U+FFFD substitution of maximal subparts).
        {"/\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "/a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
        {"/\xC0\xAF", "/" + fffd + fffd},              // Overlong form.
        {"/\xED\xA0\x80x", "/" + fffd + fffd + fffd + "x"},  // A surrogate.
        {"/\xF4\x90\x80\x80", "/" + fffd + fffd + fffd + fffd},  // Above U+10FFFF.
        {"/cut\xE2\x82", "/cut" + fffd},              // Truncated at the end.
    };
    for (const auto& c : cases)
        EXPECT_EQ(lossy_path_text(std::filesystem::path(c.bytes)), c.text) << c.bytes;
}

}  // namespace
}  // namespace fw
