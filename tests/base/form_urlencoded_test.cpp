#include "framework/base/form_urlencoded.hpp"

#include <gtest/gtest.h>

#include "tests/base/node_reference.hpp"

namespace fw {
namespace {

using Json = nlohmann::json;

const char* const form_texts[] = {
    "token=abc",
    "token=a+b%20c",
    "a&&b=&=c&",
    "=",
    "&",
    "",
    "a=b=c",
    "?a=1",
    "a=%zz&b=%2&c=%",
    "a=%41%42%4a%4A",
    "%E2%82%AC=%e2%82%ac",
    "a=%FF&b=%C3&c=%E2%82&d=%F0%90%80x",
    "a=%ED%A0%80&b=%C0%AF&c=%F4%90%80%80",
    "a=%EF%BB%BFb",
    "%EF%BB%BFa=b",
    "a=é&ü=%C3%BC",
    "a=%00b&c=\x01",
    "a+b=c+%2B+d",
    "a=1#2",
};

TEST(FormUrlencoded, ParsesAsNode) {
    if (!test::node_available())
        GTEST_SKIP() << test::node_missing_text;
    const Json inputs = std::vector<std::string>(std::begin(form_texts), std::end(form_texts));
    const Json reference = test::node_reference("form-parse", inputs);
    for (std::size_t index = 0; index < reference.size(); ++index) {
        Json pairs = Json::array();
        for (const auto& [name, value] : parse_form_urlencoded(form_texts[index]))
            pairs.push_back({name, value});
        EXPECT_EQ(pairs, reference[index]) << form_texts[index];
    }
}

const FormPairs form_tables[] = {
    {{"token", "abc"}},
    {{"a b", "c+d"}, {"", ""}},
    {{"*-._", "~!'()"}},
    {{"all", " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"}},
    {{"AZaz09", "\x01\x7F"}},
    {{"é", "€😀"}},
    {},
};

TEST(FormUrlencoded, SerialisesAsNode) {
    if (!test::node_available())
        GTEST_SKIP() << test::node_missing_text;
    Json inputs = Json::array();
    for (const auto& pairs : form_tables)
        inputs.push_back(pairs);
    const Json reference = test::node_reference("form-serialize", inputs);
    for (std::size_t index = 0; index < reference.size(); ++index)
        EXPECT_EQ(serialize_form_urlencoded(form_tables[index]), reference[index]) << inputs[index];
}

TEST(FormUrlencoded, DecodesPlusEscapesAndBrokenBytes) {
    const FormPairs expected = {{"token", "a b c"}, {"x", ""}, {"", "%zz"}, {"bom", "\xEF\xBB\xBF" "b"},
                                {"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}};
    EXPECT_EQ(parse_form_urlencoded("token=a+b%20c&&x&=%zz&bom=%EF%BB%BFb&bad=%C3%FF"), expected);
}

TEST(FormUrlencoded, EncodesAllButAlphanumericsAndFourMarks) {
    EXPECT_EQ(serialize_form_urlencoded({{"a b", "*-._~/é"}, {"k", "+&="}}), "a+b=*-._%7E%2F%C3%A9&k=%2B%26%3D");
    EXPECT_EQ(serialize_form_urlencoded({}), "");
}

}  // namespace
}  // namespace fw
