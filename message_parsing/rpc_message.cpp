// The call rules over the JSON scanner: the text must be a JSON object whose "id" is an integer
// that fits int64, "method" a string and "params" an array. A missing or null field is zero, the
// last of duplicate keys wins, other keys are checked as JSON and ignored. Only the top-level
// object's own keys and its method are decoded.
#include "message_parsing/rpc_message.hpp"

#include "message_parsing/json_scanner.hpp"

#include <algorithm>
#include <charconv>
#include <new>

namespace qp {
namespace {

using namespace std::literals;

enum class Field : std::uint8_t { other, id, method, params };

// What the last value given for a field was; a later key of the same name replaces it.
enum class Given : std::uint8_t { zero, value, wrongType, outOfRange };

constexpr std::uint64_t maxIdMagnitude = 9223372036854775807ULL; // 2^63 - 1

// The scanner's handler: it asks for the message object's keys, its "method" string and its
// "id" number, and counts the elements of its "params" array.
class CallReader {
  public:
    bool value(std::size_t depth, JsonKind kind) {
        if (depth == 2) {
            if (paramsOpen_) {
                ++paramCount_;
            }
            return false;
        }
        if (depth == 0) {
            topIsObject_ = kind == JsonKind::object;
            return false;
        }
        if (depth != 1 || !topIsObject_) {
            return false;
        }
        // A new member of the message object: the one before it, params or not, has ended.
        paramsOpen_ = false;
        switch (field_) {
        case Field::id:
            if (kind == JsonKind::number) {
                return true; // number() tells an integer from other numbers
            }
            idGiven_ = givenAs(kind, JsonKind::number);
            id_ = 0;
            return false;
        case Field::method:
            methodGiven_ = givenAs(kind, JsonKind::string);
            method_.clear();
            return kind == JsonKind::string;
        case Field::params:
            paramsGiven_ = givenAs(kind, JsonKind::array);
            paramCount_ = 0;
            paramsOpen_ = kind == JsonKind::array;
            return false;
        case Field::other:
            break;
        }
        return false;
    }

    // Asked for the method only.
    void string(std::wstring_view text) { method_.assign(text); }

    // Asked for the id only.
    void number(const JsonNumber& number) {
        if (!number.integer) {
            idGiven_ = Given::wrongType;
            return;
        }
        const std::uint64_t limit = maxIdMagnitude + (number.negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        for (const wchar_t c : number.integerDigits) {
            const std::uint64_t digit = static_cast<std::uint32_t>(c) - '0';
            if (magnitude > (limit - digit) / 10) {
                idGiven_ = Given::outOfRange;
                return;
            }
            magnitude = magnitude * 10 + digit;
        }
        idGiven_ = Given::value;
        // Modular conversion (defined since C++20) gives -2^63 for the magnitude 2^63.
        id_ = number.negative ? static_cast<std::int64_t>(0 - magnitude)
                              : static_cast<std::int64_t>(magnitude);
    }

    // The keys of the message object are the only ones that mean anything.
    [[nodiscard]] bool wantsKey(std::size_t depth) const { return depth == 1; }

    void key(std::wstring_view key) {
        field_ = std::ranges::equal(key, L"id"sv)       ? Field::id
                 : std::ranges::equal(key, L"method"sv) ? Field::method
                 : std::ranges::equal(key, L"params"sv) ? Field::params
                                                        : Field::other;
    }

    // The text was valid JSON; now it must be a call message.
    [[nodiscard]] RpcParse result() {
        RpcParse parsed;
        if (!topIsObject_) {
            parsed.error = "message must be a JSON object";
        } else if (idGiven_ == Given::wrongType) {
            parsed.error = "id must be an integer";
        } else if (idGiven_ == Given::outOfRange) {
            parsed.error = "id out of range";
        } else if (methodGiven_ == Given::wrongType) {
            parsed.error = "method must be a string";
        } else if (paramsGiven_ == Given::wrongType) {
            parsed.error = "params must be an array";
        } else {
            parsed.ok = true;
            parsed.call.id = id_;
            parsed.call.method = std::move(method_);
            parsed.call.paramCount = paramCount_;
        }
        return parsed;
    }

  private:
    [[nodiscard]] static Given givenAs(JsonKind kind, JsonKind own) {
        return kind == own ? Given::value : kind == JsonKind::null ? Given::zero : Given::wrongType;
    }

    bool topIsObject_ = false;
    Field field_ = Field::other; // the key read last in the message object
    std::int64_t id_ = 0;
    std::wstring method_;
    std::size_t paramCount_ = 0;
    bool paramsOpen_ = false; // the array being read is the params value
    Given idGiven_ = Given::zero;
    Given methodGiven_ = Given::zero;
    Given paramsGiven_ = Given::zero;
};

} // namespace

RpcParse parseRpcMessage(std::wstring_view message) noexcept {
    try {
        JsonScanner<CallReader> scanner(message);
        if (!scanner.scan()) {
            RpcParse failed;
            failed.error = std::move(scanner.error());
            return failed;
        }
        return scanner.handler().result();
    } catch (const std::bad_alloc&) {
        RpcParse failed;
        failed.error = "out of memory";
        return failed;
    }
}

std::wstring rpcReplyScript(std::int64_t id) {
    // Digits by to_chars: std::to_wstring formats through vswprintf, which links the C runtime's
    // printf family (20 KiB) for this one number.
    char digits[24];
    const char* begin = digits;
    const char* end = std::to_chars(digits, digits + sizeof digits, id).ptr; // 20 at most
    const std::wstring entry = L"window._rpc[" + std::wstring(begin, end) + L"]";
    return entry + L".resolve(null); " + entry + L" = undefined";
}

} // namespace qp
