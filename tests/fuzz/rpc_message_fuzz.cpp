// Feeds arbitrary text to the call-message parser. Each byte is one code unit, except that 0xFF
// and the two bytes after it give one code unit of any value, so surrogates and other non-ASCII
// units are reachable while the seeds stay readable JSON.
#include "message_parsing/rpc_message.hpp"
#include "tests/fuzz/fuzz_units.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The call written back as JSON: every code unit of the method escaped, params as zeros.
std::wstring canonical(const qp::RpcCall& call) {
    std::wstring text = L"{\"id\":" + std::to_wstring(call.id) + L",\"method\":\"";
    constexpr wchar_t hex[] = L"0123456789abcdef";
    for (const wchar_t c : call.method) {
        const auto unit = static_cast<std::uint32_t>(c);
        text += L"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            text.push_back(hex[(unit >> shift) & 0xF]);
        }
    }
    text += L"\",\"params\":[";
    for (std::size_t i = 0; i < call.paramCount; ++i) {
        text += i == 0 ? L"0" : L",0";
    }
    return text + L"]}";
}

bool sameCall(const qp::RpcParse& a, const qp::RpcParse& b) {
    return a.ok && b.ok && a.call.id == b.call.id && a.call.method == b.call.method &&
           a.call.paramCount == b.call.paramCount;
}

// Errors that come after the text was read as valid JSON.
bool isShapeError(const std::string& error) {
    return error == "message must be a JSON object" || error == "id must be an integer" ||
           error == "id out of range" || error == "method must be a string" ||
           error == "params must be an array";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = unitsFromBytes(data, size);
    const qp::RpcParse parsed = qp::parseRpcMessage(text);
    check(parsed.ok == parsed.error.empty());

    // Whitespace around a value changes nothing; text after it is never accepted.
    const qp::RpcParse spaced = qp::parseRpcMessage(L" \t" + text + L"\r\n");
    check(spaced.ok == parsed.ok && (!parsed.ok || sameCall(spaced, parsed)));
    check(!qp::parseRpcMessage(text + L" x").ok);

    if (parsed.ok) {
        // The method's code units come back unchanged, lone surrogates and all.
        const std::wstring written = canonical(parsed.call);
        check(sameCall(qp::parseRpcMessage(written), parsed));
        if (parsed.call.id != INT64_MAX) {
            // A later duplicate key wins.
            std::wstring redefined = text;
            const std::size_t end = redefined.rfind(L'}');
            const std::size_t last = redefined.find_last_not_of(L" \t\r\n", end - 1);
            const bool empty = redefined[last] == L'{';
            redefined.insert(end, (empty ? L"" : L",") +
                                      (L"\"id\":" + std::to_wstring(parsed.call.id + 1)));
            const qp::RpcParse later = qp::parseRpcMessage(redefined);
            check(later.ok && later.call.id == parsed.call.id + 1);
        }
    }
    if (parsed.ok || isShapeError(parsed.error)) {
        // Any JSON value is one param of a call.
        const qp::RpcParse wrapped =
            qp::parseRpcMessage(L"{\"id\":1,\"method\":\"m\",\"params\":[" + text + L"]}");
        check(wrapped.ok && wrapped.call.paramCount == 1 && wrapped.call.id == 1);
    }
    return 0;
}
