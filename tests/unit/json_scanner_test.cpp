// The scanner's walk as a handler sees it, at every depth; the call rules over it have their own
// tests (rpc_message_test.cpp), which also pin the error messages.
#include "message_parsing/json_scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qp {
namespace {

// Logs every event; asks for every string, number and key when Asks.
template <bool Asks>
struct Recorder {
    std::wstring log;

    bool value(std::size_t depth, JsonKind kind) {
        constexpr const wchar_t* names[] = {L"object", L"array",   L"string",
                                            L"number", L"boolean", L"null"};
        log += L" " + std::to_wstring(depth) + L":" + names[static_cast<int>(kind)];
        return Asks;
    }
    void string(std::wstring_view text) { log += L"(" + std::wstring(text) + L")"; }
    void number(const JsonNumber& number) {
        log += L"(";
        log += number.negative ? L"-" : L"";
        log += number.integerDigits;
        log += number.integer ? L")" : L"...)";
    }
    bool wantsKey(std::size_t depth) {
        log += L" " + std::to_wstring(depth) + L":key";
        return Asks;
    }
    void key(std::wstring_view text) { log += L"(" + std::wstring(text) + L")"; }
};

template <bool Asks>
std::wstring walk(std::wstring_view text) {
    JsonScanner<Recorder<Asks>> scanner(text);
    EXPECT_TRUE(scanner.scan()) << scanner.error();
    return scanner.handler().log;
}

TEST(JsonScanner, ReportsEveryValueAndKeyWithItsDepth) {
    struct Case {
        const char* name;
        std::wstring_view text;
        std::wstring_view asked;    // by a handler that asks for every content
        std::wstring_view notAsked; // by one that asks for none
    };
    const Case cases[] = {
        {"members and elements at every depth", LR"({"a":[1,{"b":null}],"c":true,"d":{}})",
         L" 0:object 1:key(a) 1:array 2:number(1) 2:object 3:key(b) 3:null 1:key(c) 1:boolean"
         L" 1:key(d) 1:object",
         L" 0:object 1:key 1:array 2:number 2:object 3:key 3:null 1:key 1:boolean 1:key 1:object"},
        {"strings and keys decoded deep down", LR"([[{"k\u0041":"v\n\u00e9"}]])",
         L" 0:array 1:array 2:object 3:key(kA) 3:string(v\n\u00e9)",
         L" 0:array 1:array 2:object 3:key 3:string"},
        {"number parts: sign, integer digits, fraction or exponent", LR"([-0.5e3,120,-7,0E1,1.25])",
         L" 0:array 1:number(-0...) 1:number(120) 1:number(-7) 1:number(0...) 1:number(1...)",
         L" 0:array 1:number 1:number 1:number 1:number 1:number"},
        {"a scalar at the top level", L" \"x\" ", L" 0:string(x)", L" 0:string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk<true>(c.text), c.asked);
        EXPECT_EQ(walk<false>(c.text), c.notAsked);
    }
}

// Strings nobody asks for are validated all the same.
TEST(JsonScanner, ValidatesWhatItDoesNotDecode) {
    struct Case {
        std::wstring_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {LR"([{"a":"\x"}])", "invalid character 'x' at offset 8 in string escape code"},
        {LR"([["\u12G4"]])",
         "invalid character 'G' at offset 7 in \\u hexadecimal character escape"},
        {L"[{\"a\":[\"\x1F\"]}]", "invalid character U+001F at offset 8 in string literal"},
        {LR"([{"\q":1}])", "invalid character 'q' at offset 4 in string escape code"},
        {LR"([{"a":"b)", "unexpected end of JSON input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        JsonScanner<Recorder<false>> indifferent(c.text);
        EXPECT_FALSE(indifferent.scan());
        EXPECT_EQ(indifferent.error(), c.error);
        JsonScanner<Recorder<true>> asking(c.text);
        EXPECT_FALSE(asking.scan());
        EXPECT_EQ(asking.error(), c.error);
    }
}

} // namespace
} // namespace qp
