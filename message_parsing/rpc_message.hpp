// The page bridge's call messages: {"id": integer, "method": string, "params": [any...]}.
// Pure: no Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

struct RpcCall {
    std::int64_t id = 0;
    std::wstring method;
    std::size_t paramCount = 0;
};

struct RpcParse {
    bool ok = false;
    RpcCall call;      // when ok
    std::string error; // when not ok: the parser's message, for "invalid RPC message: %v"
};

// Parses a message as the page sent it (UTF-16 code units, lone surrogates possible). Never
// throws, as it runs inside a COM callback: running out of memory is an error result too.
[[nodiscard]] RpcParse parseRpcMessage(std::wstring_view message) noexcept;

// "window._rpc[<id>].resolve(null); window._rpc[<id>] = undefined"
[[nodiscard]] std::wstring rpcReplyScript(std::int64_t id);

} // namespace qp
