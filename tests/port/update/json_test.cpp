/*
 * Parses literal documents with parseJson and checks the flag it returns and, for accepted text,
 * the JsonValue tree it filled. The tree is read through kind, text(), number, items and member(),
 * while refused text is judged by the false return alone. Each case uses its own text, so the
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "port/update/json.h"

namespace {

using port::update::JsonValue;
using port::update::parseJson;

TEST(JsonReader, ReadsEveryKind) {
    JsonValue v;
    ASSERT_TRUE(parseJson(R"( {"n":null,"t":true,"f":false,"x":-12.5e2,"s":"hi","l":[1,"a",[]],"o":{}} )", v));
    EXPECT_EQ(v.kind, port::update::kJsonObject);
    EXPECT_EQ(v.member("n").kind, port::update::kJsonNull);
    EXPECT_EQ(v.member("t").kind, port::update::kJsonBoolean);
    EXPECT_TRUE(v.member("t").boolean);
    EXPECT_FALSE(v.member("f").boolean);
    EXPECT_EQ(v.member("x").kind, port::update::kJsonNumber);
    EXPECT_DOUBLE_EQ(v.member("x").number, -1250.0);
    EXPECT_EQ(v.member("s").text(), "hi");
    const JsonValue& l = v.member("l");
    ASSERT_EQ(l.kind, port::update::kJsonList);
    ASSERT_EQ(l.items.size(), 3u);
    EXPECT_EQ(l.items[1].text(), "a");
    EXPECT_TRUE(l.items[2].items.empty());
    EXPECT_EQ(v.member("o").kind, port::update::kJsonObject);
    // Lookups that find nothing give the shared null value.
    EXPECT_EQ(v.member("missing").kind, port::update::kJsonNull);
    // Asking a value of the wrong kind is no error: member() on a list gives null and text() on a
    // number gives an empty string.
    EXPECT_EQ(l.member("x").kind, port::update::kJsonNull);
    EXPECT_EQ(v.member("x").text(), "");
}

TEST(JsonReader, KeepsOrderAndDuplicates) {
    JsonValue v;
    ASSERT_TRUE(parseJson(R"({"b":1,"a":2,"b":3})", v));
    ASSERT_EQ(v.memberNames.size(), 3u);
    EXPECT_EQ(v.memberNames[0], "b");
    EXPECT_EQ(v.memberNames[2], "b");
    // Names and values are parallel lists in document order, and lookup by name takes the first
    // match. Here member("b") gives 1; the later 3 is reached only by its index.
    EXPECT_EQ(v.member("b").number, 1.0);
    EXPECT_EQ(v.memberValues[2].number, 3.0);
}

struct TextCase {
    const char* json;
    std::string want;
};

TEST(JsonReader, Escapes) {
    // Expected texts are UTF-8 bytes. The pair d83d de00 is 0x10000 + (0x3d << 10) + 0x200 =
    // 0x1F600, hence F0 9F 98 80; an unpaired half becomes U+FFFD, EF BF BD.
    const TextCase cases[] = {
        {R"("a\"b\/c\\d")", "a\"b/c\\d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a surrogate pair: one four-byte sequence
        {R"("\ud83dx")", "\xEF\xBF\xBDx"},          // a lone high surrogate
        {R"("\ude00")", "\xEF\xBF\xBD"},            // a lone low surrogate
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD"},      // the second escape is used up
        {"\"tab\there\x01\"", "tab\there\x01"},     // control characters are copied as they are
        {"\"\xC3\xA9\"", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        JsonValue v;
        ASSERT_TRUE(parseJson(c.json, v)) << c.json;
        EXPECT_EQ(v.text(), c.want) << c.json;
    }
}

TEST(JsonReader, Numbers) {
    // Number reading is looser than the JSON grammar: "+4" and a lone "-" are accepted too.
    const std::pair<const char*, double> cases[] = {
        {"0", 0.0},       {"-7", -7.0},      {"1e3", 1000.0},
        {"2.5E-1", 0.25}, {"1.5e+2", 150.0}, {"1.2.3", 1.2},  // the longest valid prefix of the run
        {"-", 0.0},                                           // strtod reads nothing: 0
        {"+4", 4.0},
    };
    for (const auto& [text, want] : cases) {
        JsonValue v;
        ASSERT_TRUE(parseJson(text, v)) << text;
        EXPECT_EQ(v.kind, port::update::kJsonNumber) << text;
        EXPECT_DOUBLE_EQ(v.number, want) << text;
    }
}

TEST(JsonReader, RefusesMalformedDocuments) {
    const char* bad[] = {
        "",    " ",   "[1,]",   "[1 2]",  "{\"a\":1,}",        "{\"a\" 1}",   "{a:1}",          "[1] x",
        "tru", "nul", "falsey", "\"open", "\"\\x\"",           "\"\\u12g4\"", "\"\\u12",        "{\"a\":}",
        "[",   "{",   "]",      "1 2",    "{\"a\":1 \"b\":2}", "\"\\",        "[\"a\",,\"b\"]",
    };
    for (const char* text : bad) {
        JsonValue v;
        EXPECT_FALSE(parseJson(text, v)) << '"' << text << '"';
    }
}

std::string nested(int levels, const std::string& inner) {
    return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
}

TEST(JsonReader, NestingStopsAt64Levels) {
    JsonValue v;
    // A value inside a list takes a level of its own: 64 empty lists fit, 64 lists around a 1 need
    // 65, and 63 lists around {} need exactly 64.
    EXPECT_TRUE(parseJson(nested(64, ""), v));
    EXPECT_FALSE(parseJson(nested(64, "1"), v));  // a value inside the 64th list
    EXPECT_FALSE(parseJson(nested(65, ""), v));   // a 65th list
    EXPECT_TRUE(parseJson(nested(63, "{}"), v));
    EXPECT_FALSE(parseJson(nested(100000, ""), v));  // deep input is refused, not a stack overflow
}

TEST(JsonReader, LargeDocuments) {
    // A release list of a few megabytes with long texts reads whole.
    std::string doc = "[";
    for (int i = 0; i < 2000; ++i) {
        // The comma goes before every entry but the first, since a trailing comma would be
        // refused.
        if (i) doc += ',';
        doc += R"({"tag_name":"v1.)" + std::to_string(i) + R"(","body":")" + std::string(1000, 'x') +
               R"(","assets":[{"size":123456}]})";
    }
    doc += "]";
    JsonValue v;
    ASSERT_TRUE(parseJson(doc, v));
    ASSERT_EQ(v.items.size(), 2000u);
    EXPECT_EQ(v.items[1999].member("tag_name").text(), "v1.1999");
    EXPECT_EQ(v.items[7].member("body").text().size(), 1000u);
    EXPECT_EQ(v.items[7].member("assets").items[0].member("size").number, 123456.0);
    // Cut anywhere inside, it fails.
    EXPECT_FALSE(parseJson(std::string_view(doc).substr(0, doc.size() - 1), v));
    // Both cuts are views into the same buffer, so the bytes after the cut still exist in memory;
    // the parser has to stop at the view's length.
    EXPECT_FALSE(parseJson(std::string_view(doc).substr(0, doc.size() / 2), v));
}

}  // namespace
