// The browser engine's wire format (tests/stand_in/wire.*), the stand-in's side: what the
// engine host sends must come out as it went in (a frame's bytes, a lone surrogate in a page's
// text), a line that is not one well-formed object is refused, never half read, and the stream is
// split into its lines however it is cut.
#include "tests/stand_in/wire.hpp"

#include <gtest/gtest.h>

namespace wire {
namespace {

TEST(EngineWire, Base64RoundTripsEveryRemainderAndRefusesBadText) {
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"),
                                     std::string("abc"), std::string("\0\xff\x10\x80", 4)}) {
        EXPECT_EQ(unbase64(base64(bytes)), bytes);
    }
    EXPECT_EQ(base64("ab"), "YWI=");
    EXPECT_EQ(base64("a"), "YQ==");
    const char* bad[] = {"YWI", "Y!I=", "=YWI", "YQ=a", "YQ==YQ=="};
    for (const char* text : bad) {
        EXPECT_FALSE(unbase64(text)) << text;
    }
}

TEST(EngineWire, Text16KeepsEveryCodeUnitLoneSurrogatesIncluded) {
    const std::u16string text = u"a\u00e9\u4e2d" + std::u16string(1, char16_t(0xD800)) + u"z";
    EXPECT_EQ(untext16(text16(text)), text);
    EXPECT_EQ(text16(u"A"), "QQA=");
    EXPECT_FALSE(untext16("QQ==")); // an odd number of bytes is no UTF-16
}

TEST(EngineWire, ReadsTheFieldsOfAFlatObject) {
    auto object = Object::parse(
        R"( {"id": 7, "ok": true, "no": false, "n": null, "neg": -12, "s": "a\"b\\c\u00e9",)"
        R"( "pixels": ["#1e3a5f", "#000000"], "nested": {"x": [1, "]"]}, "t16": "QQA="} )");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->number("id"), 7);
    EXPECT_TRUE(object->boolean("ok"));
    EXPECT_FALSE(object->boolean("no"));
    EXPECT_FALSE(object->boolean("absent"));
    EXPECT_EQ(object->find("n")->kind, Value::Kind::null);
    EXPECT_EQ(object->number("neg"), -12);
    EXPECT_EQ(object->number("s", 99), 99) << "a string is no number";
    EXPECT_EQ(object->string("s"), "a\"b\\c\xc3\xa9");
    EXPECT_EQ(object->text("t16"), u"A");
    EXPECT_EQ(stringArray(object->find("pixels")->raw),
              (std::vector<std::string>{"#1e3a5f", "#000000"}));
    EXPECT_EQ(object->find("nested")->raw, R"({"x": [1, "]"]})");
    EXPECT_FALSE(stringArray(object->find("nested")->raw));
}

TEST(EngineWire, RefusesALineThatIsNotOneObject) {
    const char* bad[] = {
        "",
        "[]",
        "{",
        R"({"a":1)",
        R"({"a" 1})",
        R"({"a":})",
        R"({"a":1,})",
        R"({"a":1} x)",
        R"({"a":"\q"})",
        R"({"a":"open)",
        R"({"a":[1,)",
        R"({a:1})",
        R"({"a":tru})",
        R"({"a":33333333333333333333333333333333})", // beyond any integer
        R"({"a":-1e300})",
    };
    for (const char* line : bad) {
        EXPECT_FALSE(Object::parse(line)) << line;
    }
    EXPECT_TRUE(Object::parse("{}"));
}

TEST(EngineWire, WritesOneCommandLine) {
    Line line;
    line.ascii("cmd", "mouse").number("x", -3).boolean("allow", true).text("key16", u"A");
    line.ascii("odd", "q\"\\\n").raw("points", "[[1,2]]");
    EXPECT_EQ(
        line.finish(),
        R"({"cmd":"mouse","x":-3,"allow":true,"key16":"QQA=","odd":"q\"\\ ","points":[[1,2]]})"
        "\n");
    auto back = Object::parse(line.finish());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string("odd"), "q\"\\ ");
}

// The browser's switches go to the host as an array of *16 texts: each comes back whole, a
// quote, a comma or a lone surrogate inside one included.
TEST(EngineWire, AnArrayOfTextsComesBackTextByText) {
    const std::vector<std::u16string> switches = {
        u"--host-resolver-rules=MAP a 127.0.0.1:1, MAP * ~NOTFOUND", u"--x=\"q\"",
        u"--y=" + std::u16string(1, char16_t(0xDC00))};
    for (const auto& texts : {std::vector<std::u16string>{}, switches}) {
        Line line;
        line.ascii("cmd", "start").texts("switches16", texts);
        auto back = Object::parse(line.finish());
        ASSERT_TRUE(back);
        auto array = stringArray(back->find("switches16")->raw);
        ASSERT_TRUE(array);
        std::vector<std::u16string> decoded;
        for (const std::string& item : *array) {
            decoded.push_back(untext16(item).value_or(u"?"));
        }
        EXPECT_EQ(decoded, texts);
    }
}

// The stand-in reads the host's stream in reads of whatever size the socket gives: every line must
// come out whole and in order however the stream is cut, and a long line too.
TEST(EngineWire, SplitsAStreamIntoItsLinesHoweverItIsCut) {
    const std::string longLine(4 * 1024 * 1024, 'z');
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> lines;
        std::string pending;
    };
    const std::vector<Case> cases = {
        {"lines, empty ones among them",
         "{\"a\":1}\n\n{\"b\":2}\n",
         {"{\"a\":1}", "", "{\"b\":2}"},
         ""},
        {"an unterminated last line waits", "one\ntwo", {"one"}, "two"},
        {"any bytes, NUL and CR kept",
         std::string("a\0\xff\r\nb\n", 7),
         {std::string("a\0\xff\r", 4), "b"},
         ""},
        {"a line of 4 MiB between short ones",
         "s\n" + longLine + "\nt\n",
         {"s", longLine, "t"},
         ""},
        {"no line at all", "", {}, ""},
    };
    for (const Case& c : cases) {
        for (std::size_t step :
             {c.stream.size() + 1, std::size_t(65536), std::size_t(7), std::size_t(1)}) {
            if (step < 65536 && c.stream.size() > 4096) {
                continue; // the small reads only for the short streams
            }
            LineReader reader;
            std::vector<std::string> lines;
            for (std::size_t at = 0; at < c.stream.size(); at += step) {
                reader.feed(std::string_view(c.stream).substr(at, step),
                            [&](std::string line) { lines.push_back(std::move(line)); });
            }
            EXPECT_EQ(lines, c.lines) << c.name << ", in reads of " << step;
            EXPECT_EQ(reader.pending(), c.pending) << c.name << ", in reads of " << step;
        }
    }
}

} // namespace
} // namespace wire
