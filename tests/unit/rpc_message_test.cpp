/*
 * Tests parseRpcMessage, which reads a JSON object from a wide string, and rpcReplyScript, which
 * builds the script that answers a call. The parse extracts an integer id, a method string and the
 * count of top-level entries in params. The result carries ok, the call fields and an error
 * string, and expectCall and expectError each check one outcome. Errors are compared verbatim,
 * with the offset in wide units of the offending character and the parser's state. Inputs of
 * several million units and 100000 levels of nesting are also read to the end.
 */
#include "message_parsing/rpc_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace qp {
namespace {

using namespace std::literals;

// Expected fields of a parsed call; method is a view, so it must point at literals or strings that
// outlive the check.
struct Call {
    std::int64_t id;
    std::wstring_view method;
    std::size_t paramCount;
};

void expectCall(std::wstring_view text, const Call& expected) {
    const RpcParse parsed = parseRpcMessage(text);
    // ASSERT so that a failed parse prints its error and stops before comparing fields of a call
    // that was never filled.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.call.id, expected.id);
    EXPECT_EQ(parsed.call.method, expected.method);
    EXPECT_EQ(parsed.call.paramCount, expected.paramCount);
}

void expectError(std::wstring_view text, std::string_view error) {
    const RpcParse parsed = parseRpcMessage(text);
    // On failure only ok and the error text are checked; the call fields are not.
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, error);
}

// Absent or null fields read as 0, an empty method and zero params. A repeated key takes its last
// value, so an earlier id of the wrong type ("x", then 1.5) is no error once a valid 5 replaces
// it. A later null resets a field to its default. The id range is exactly that of int64, minimum
// included, and -0 reads as 0.
TEST(RpcMessage, ReadsCalls) {
    struct Case {
        const char* name;
        std::wstring_view text;
        Call call;
    };
    const Case cases[] = {
        {"call with id 7",
         LR"({"id":7,"method":"save","params":[1,"two",{"3":[3]},[4],null,true]})",
         {7, L"save", 6}},
        {"empty object: every field zero", L"{}", {0, L"", 0}},
        {"whitespace of all four kinds",
         L" \t\r\n{ \"id\" :\t1 ,\r\"method\"\n: \"m\" , \"params\" : [ 1 , 2 ] }\r\n",
         {1, L"m", 2}},
        {"negative id", LR"({"id":-3})", {-3, L"", 0}},
        {"largest id",
         LR"({"id":9223372036854775807})",
         {std::numeric_limits<std::int64_t>::max(), L"", 0}},
        {"smallest id",
         LR"({"id":-9223372036854775808})",
         {std::numeric_limits<std::int64_t>::min(), L"", 0}},
        {"minus zero", LR"({"id":-0})", {0, L"", 0}},
        {"duplicate id: the last wins", LR"({"id":1,"id":2})", {2, L"", 0}},
        {"an overridden id of the wrong type", LR"({"id":"x","id":1.5,"id":5})", {5, L"", 0}},
        {"duplicate method", LR"({"method":"a","method":"b"})", {0, L"b", 0}},
        {"duplicate params", LR"({"params":[1,2,3],"params":[4]})", {0, L"", 1}},
        {"null fields", LR"({"id":null,"method":null,"params":null})", {0, L"", 0}},
        {"null after a value",
         LR"({"id":7,"method":"m","params":[1],"id":null,"method":null,"params":null})",
         {0, L"", 0}},
        {"unknown keys with nested values",
         LR"({"x":{"id":9,"params":[1,2],"a":[1,{"method":7}]},"id":3,"y":[true,false,-1.5e+10],"z":null})",
         {3, L"", 0}},
        {"escaped keys", LR"({"\u0069d":4,"meth\u006Fd":"x","param\u0073":[0]})", {4, L"x", 1}},
        {"method escapes",
         LR"({"method":"a\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})",
         {0, L"a\"\\/\b\f\n\r\t\u00e9\xD83D\xDE00", 0}},
        {"escaped NUL", LR"({"method":"a\u0000b"})", {0, L"a\0b"sv, 0}},
        {"escaped lone surrogates", LR"({"method":"\ud800-\uDFFF"})", {0, L"\xD800-\xDFFF", 0}},
        {"raw lone surrogates",
         L"{\"method\":\"\xDC00x\xD800\",\"other\":\"\xDBFF\",\"params\":[\"\xDFFF\"]}",
         {0, L"\xDC00x\xD800", 1}},
        {"params counted at their own level only",
         LR"({"params":[[1,2],[3,[4,5]],{"a":[6,7]}]})",
         {0, L"", 3}},
        {"every number form in params",
         LR"({"params":[0,-0,1.5,1e2,1E-2,-0.0e+0,12345678901234567890123]})",
         {0, L"", 7}},
        {"params of every value kind", LR"({"params":["",{},[],true,false,null,0]})", {0, L"", 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCall(c.text, c.call);
    }
}

// The top-level shape is checked before the fields: any non-object, a quoted "{}" included, gives
// the object error. When several fields are wrong, the id error is the one reported, and a bad
// final duplicate fails even after a good earlier value.
TEST(RpcMessage, RejectsWhatIsNotACall) {
    struct Case {
        std::wstring_view text;
        std::string_view error;
    };
    // Offsets count wide units from the start: in {"id":1} x the x is at 9, after the skipped
    // space at 8. Only space, tab, CR and LF count as whitespace, so a vertical tab, a no-break
    // space or a byte-order mark is an error. A raw NUL or line feed inside a string is rejected,
    // and a lone surrogate cannot begin a key. Input cut off anywhere reports unexpected end
    // without an offset. In 01 the 0 is a complete number, so the 1 comes after the pair.
    const Case cases[] = {
        {L"hello", "invalid character 'h' at offset 0 looking for beginning of value"},
        {L"", "unexpected end of JSON input"},
        {L" \t\r\n", "unexpected end of JSON input"},
        {L"[1,2]", "message must be a JSON object"},
        {L"[]", "message must be a JSON object"},
        {L"null", "message must be a JSON object"},
        {L"\"{}\"", "message must be a JSON object"},
        {L"7", "message must be a JSON object"},
        {LR"({"id":1.5})", "id must be an integer"},
        {LR"({"id":1e2})", "id must be an integer"},
        {LR"({"id":1.0})", "id must be an integer"},
        {LR"({"id":"7"})", "id must be an integer"},
        {LR"({"id":true})", "id must be an integer"},
        {LR"({"id":[7]})", "id must be an integer"},
        {LR"({"id":{}})", "id must be an integer"},
        {LR"({"id":5,"id":1.5})", "id must be an integer"},
        {LR"({"id":9223372036854775808})", "id out of range"},
        {LR"({"id":-9223372036854775809})", "id out of range"},
        {LR"({"id":100000000000000000000})", "id out of range"},
        {LR"({"method":7})", "method must be a string"},
        {LR"({"method":null,"method":["m"]})", "method must be a string"},
        {LR"({"params":{}})", "params must be an array"},
        {LR"({"params":"[]"})", "params must be an array"},
        {LR"({"params":[],"params":0})", "params must be an array"},
        {LR"({"id":1.5,"method":7,"params":{}})", "id must be an integer"},
        {LR"({"id":1} x)", "invalid character 'x' at offset 9 after top-level value"},
        {LR"({"id":1}{})", "invalid character '{' at offset 8 after top-level value"},
        {L"{\"id\":1}\0"sv, "invalid character U+0000 at offset 8 after top-level value"},
        {L"{\"method\":\"a\0\"}"sv, "invalid character U+0000 at offset 12 in string literal"},
        {L"{\"method\":\"a\nb\"}", "invalid character U+000A at offset 12 in string literal"},
        {L"\xFEFF{}", "invalid character U+FEFF at offset 0 looking for beginning of value"},
        {L"{\v}",
         "invalid character U+000B at offset 1 looking for beginning of object key string"},
        {L"\xA0{}", "invalid character U+00A0 at offset 0 looking for beginning of value"},
        {L"{\xD800}",
         "invalid character U+D800 at offset 1 looking for beginning of object key string"},
        {LR"({"method":"abc)", "unexpected end of JSON input"},
        {LR"({"method":"abc\)", "unexpected end of JSON input"},
        {LR"({"method":"\u12)", "unexpected end of JSON input"},
        {LR"({"method":"\x"})", "invalid character 'x' at offset 12 in string escape code"},
        {LR"({"method":"\U0041"})", "invalid character 'U' at offset 12 in string escape code"},
        {LR"({"method":"\u12G4"})",
         "invalid character 'G' at offset 15 in \\u hexadecimal character escape"},
        {LR"({"id":01})", "invalid character '1' at offset 7 after object key:value pair"},
        {LR"({"id":-})", "invalid character '}' at offset 7 in numeric literal"},
        {LR"({"id":1.})",
         "invalid character '}' at offset 8 after decimal point in numeric literal"},
        {LR"({"id":1e+})", "invalid character '}' at offset 9 in exponent of numeric literal"},
        {LR"({"id":+1})", "invalid character '+' at offset 6 looking for beginning of value"},
        {LR"({"id":.5})", "invalid character '.' at offset 6 looking for beginning of value"},
        {LR"({"a":tru})", "invalid character '}' at offset 8 in literal true"},
        {LR"({"a":nul)", "unexpected end of JSON input"},
        {LR"({"a":True})", "invalid character 'T' at offset 5 looking for beginning of value"},
        {LR"({"a":NaN})", "invalid character 'N' at offset 5 looking for beginning of value"},
        {LR"({'id':1})",
         "invalid character '\\'' at offset 1 looking for beginning of object key string"},
        {LR"({id:1})",
         "invalid character 'i' at offset 1 looking for beginning of object key string"},
        {LR"({"id":1,})",
         "invalid character '}' at offset 8 looking for beginning of object key string"},
        {LR"({"params":[1,]})",
         "invalid character ']' at offset 13 looking for beginning of value"},
        {LR"({"id" 1})", "invalid character '1' at offset 6 after object key"},
        {LR"({"id":1 "m":2})", "invalid character '\"' at offset 8 after object key:value pair"},
        {LR"({"params":[1 2]})", "invalid character '2' at offset 13 after array element"},
        {LR"({"params":[1,2})", "invalid character '}' at offset 14 after array element"},
        {LR"({"params":[1,2)", "unexpected end of JSON input"},
        {LR"({/*c*/})",
         "invalid character '/' at offset 1 looking for beginning of object key string"},
        {L"{", "unexpected end of JSON input"},
        {L"}", "invalid character '}' at offset 0 looking for beginning of value"},
    };
    // The expected message doubles as the trace label, so a failing case is named by its error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        expectError(c.text, c.error);
    }
}

TEST(RpcMessage, ReadsHugeParams) {
    // 4 << 20 wide units in one string, then 200000 small objects, give params 200001 entries.
    // Dropping the closing ]} must still report unexpected end, as must the huge method cut before
    // its closing quote and brace.
    const std::wstring big(4 << 20, L'x');
    std::wstring text = L"{\"id\":1,\"method\":\"m\",\"params\":[\"" + big + L"\"";
    for (int i = 0; i < 200000; ++i) {
        text += L",{\"n\":[12345.5e-3,true]}";
    }
    expectCall(text + L"]}", {1, L"m", 200001});
    expectError(text, "unexpected end of JSON input");

    const std::wstring bigMethod = L"{\"method\":\"" + big + L"\"}";
    expectCall(bigMethod, {0, big, 0});
    expectError(bigMethod.substr(0, bigMethod.size() - 2), "unexpected end of JSON input");
}

TEST(RpcMessage, ReadsDeepNestingWithoutExhaustingTheStack) {
    // 100000 nested levels must be parsed to the end. With one ']' dropped, the '}' stands where
    // an array end was expected. It sits at offset 10 + 2*100000 - 1 = 200009, because {"params":
    // is 10 units and the brackets before it fill 2*depth - 1. The fully nested array is one
    // params entry.
    constexpr std::size_t depth = 100000;
    const std::wstring open(depth, L'[');
    const std::wstring close(depth, L']');
    expectError(open, "unexpected end of JSON input");
    expectError(open + close, "message must be a JSON object");
    expectCall(L"{\"id\":2,\"params\":" + open + close + L"}", {2, L"", 1});
    expectError(L"{\"params\":" + open + close.substr(1) + L"}",
                "invalid character '}' at offset " + std::to_string(10 + 2 * depth - 1) +
                    " after array element");

    std::wstring objects;
    for (std::size_t i = 0; i < depth; ++i) {
        objects += L"{\"x\":";
    }
    // Objects nested as deep under unknown keys are skipped, leaving every field at its default.
    expectCall(objects + L"7" + std::wstring(depth, L'}'), {0, L"", 0});
}

TEST(RpcMessage, ReplyScriptResolvesTheCallWithNull) {
    // The id is written in decimal, negative sign and int64 minimum included, once to resolve the
    // pending entry with null and once to clear it.
    EXPECT_EQ(rpcReplyScript(7), L"window._rpc[7].resolve(null); window._rpc[7] = undefined");
    EXPECT_EQ(rpcReplyScript(-3), L"window._rpc[-3].resolve(null); window._rpc[-3] = undefined");
    EXPECT_EQ(rpcReplyScript(std::numeric_limits<std::int64_t>::min()),
              L"window._rpc[-9223372036854775808].resolve(null); "
              L"window._rpc[-9223372036854775808] = undefined");
}

} // namespace
} // namespace qp
