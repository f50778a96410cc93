// Strict JSON over UTF-16 code units, read in one pass without recursion: open brackets live on
// an explicit stack, so no nesting depth can exhaust the thread's stack, and every code unit is
// looked at a bounded number of times. Only the top-level object's own keys are decoded; every
// other value is validated and dropped.
#include "shell/rpc_message.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>
#include <vector>

namespace qp {
namespace {

using namespace std::literals;

enum class Container : std::uint8_t { object, array };

// The open brackets, innermost last. A message nests a few levels, so those live in the parser
// itself; only deep nesting allocates, one byte per bracket. (Kept as Container rather than as
// plain integers, so that the compiler knows writing them changes no other member.)
class OpenBrackets {
  public:
    OpenBrackets() = default;
    OpenBrackets(const OpenBrackets&) = delete;
    OpenBrackets& operator=(const OpenBrackets&) = delete;

    [[nodiscard]] std::size_t depth() const { return depth_; }
    [[nodiscard]] bool empty() const { return depth_ == 0; }
    [[nodiscard]] Container top() const { return levels_[depth_ - 1]; }
    [[nodiscard]] Container bottom() const { return levels_[0]; }

    void push(Container kind) {
        if (depth_ == capacity_) {
            grow();
        }
        levels_[depth_] = kind;
        ++depth_;
    }

    void pop() { --depth_; }

  private:
    void grow() {
        if (spill_.empty()) {
            spill_.assign(local_.begin(), local_.end());
        }
        spill_.resize(spill_.size() * 2);
        levels_ = spill_.data();
        capacity_ = spill_.size();
    }

    std::size_t depth_ = 0;
    std::array<Container, 64> local_{};
    std::vector<Container> spill_;
    Container* levels_ = local_.data();
    std::size_t capacity_ = local_.size();
};

// A string's content: a view of the text itself when it holds no escape (the usual case, which
// then costs no copy), else the decoded units.
struct StringContent {
    std::wstring_view raw;
    std::wstring decoded;
    bool escaped = false;

    [[nodiscard]] std::wstring_view text() const {
        return escaped ? std::wstring_view(decoded) : raw;
    }
};

enum class Field : std::uint8_t { other, id, method, params };

// What the last value given for a field was; a later key of the same name replaces it.
enum class Given : std::uint8_t { zero, value, wrongType, outOfRange };

constexpr std::uint64_t maxIdMagnitude = 9223372036854775807ULL; // 2^63 - 1

// wchar_t is signed and 32 bits wide on Linux: compare code units as unsigned numbers.
constexpr std::uint32_t unitOf(wchar_t c) {
    return static_cast<std::uint32_t>(c);
}

// The first test settles nearly every unit that is not whitespace.
constexpr bool isSpace(std::uint32_t u) {
    return u <= ' ' && (u == ' ' || u == '\t' || u == '\n' || u == '\r');
}

constexpr bool isDigit(std::uint32_t u) {
    return u >= '0' && u <= '9';
}

// A code unit that stands for itself inside a string.
constexpr bool isPlain(std::uint32_t u) {
    return u >= 0x20 && u != '"' && u != '\\';
}

constexpr int hexValue(std::uint32_t u) {
    if (u >= '0' && u <= '9') {
        return static_cast<int>(u - '0');
    }
    if (u >= 'a' && u <= 'f') {
        return static_cast<int>(u - 'a' + 10);
    }
    if (u >= 'A' && u <= 'F') {
        return static_cast<int>(u - 'A' + 10);
    }
    return -1;
}

// 'x' for printable ASCII, U+XXXX for anything else, so the message stays plain ASCII.
std::string describe(std::uint32_t u) {
    if (u >= 0x20 && u < 0x7F) {
        std::string text = "'";
        if (u == '\'' || u == '\\') {
            text += '\\';
        }
        text += static_cast<char>(u);
        return text + "'";
    }
    constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint32_t rest = u; rest != 0 || hex.size() < 4; rest >>= 4) {
        hex.insert(hex.begin(), digits[rest & 0xF]);
    }
    return "U+" + hex;
}

class MessageParser {
  public:
    explicit MessageParser(std::wstring_view text) : text_(text) {}

    [[nodiscard]] RpcParse parse() {
        RpcParse result;
        if (!document() || !checkShape()) {
            result.error = std::move(error_);
            return result;
        }
        result.ok = true;
        result.call.id = id_;
        result.call.method = std::move(method_);
        result.call.paramCount = paramCount_;
        return result;
    }

  private:
    [[nodiscard]] bool atEnd() const { return pos_ == text_.size(); }
    [[nodiscard]] std::uint32_t peek() const { return atEnd() ? 0 : unitOf(text_[pos_]); }

    void skipSpace() {
        std::size_t at = pos_;
        while (at < text_.size() && isSpace(unitOf(text_[at]))) {
            ++at;
        }
        pos_ = at;
    }

    // Always false, so callers can `return fail(...)`.
    bool fail(const char* context) {
        if (atEnd()) {
            error_ = "unexpected end of JSON input";
        } else {
            error_ = "invalid character " + describe(unitOf(text_[pos_])) + " at offset " +
                     std::to_string(pos_) + " " + context;
        }
        return false;
    }

    // The keys of the top-level object are the only ones that mean anything.
    [[nodiscard]] bool inMessageObject() const {
        return open_.depth() == 1 && open_.bottom() == Container::object;
    }

    [[nodiscard]] bool document() {
        skipSpace();
        topIsObject_ = peek() == '{';
        bool wantValue = true;
        for (;;) {
            if (wantValue) {
                if (!value(wantValue)) {
                    return false;
                }
                continue;
            }
            if (open_.empty()) {
                skipSpace();
                return atEnd() || fail("after top-level value");
            }
            if (!afterElement(wantValue)) {
                return false;
            }
        }
    }

    // Reads one value; a container is only opened here. wantValue tells whether another value
    // follows at once (the first element or member of a non-empty container).
    [[nodiscard]] bool value(bool& wantValue) {
        skipSpace();
        const Field field = inMessageObject() ? field_ : Field::other;
        if (paramsOpen_ && open_.depth() == 2) {
            ++paramCount_;
        }
        wantValue = false;
        switch (peek()) {
        case '{':
            note(field, Field::other);
            return openContainer(Container::object, '}', wantValue);
        case '[':
            if (note(field, Field::params)) {
                paramsOpen_ = true;
                paramCount_ = 0;
            }
            return openContainer(Container::array, ']', wantValue);
        case '"':
            if (note(field, Field::method)) {
                if (!string(&scratch_)) {
                    return false;
                }
                method_.assign(scratch_.text());
                return true;
            }
            return string(nullptr);
        case 't':
            note(field, Field::other);
            return literal(L"true"sv, "in literal true");
        case 'f':
            note(field, Field::other);
            return literal(L"false"sv, "in literal false");
        case 'n':
            noteNull(field);
            return literal(L"null"sv, "in literal null");
        default:
            if (peek() == '-' || isDigit(peek())) {
                return number(note(field, Field::id));
            }
            return fail("looking for beginning of value");
        }
    }

    // Records that a top-level field got a value of a certain kind; true when that kind is the
    // field's own (the caller then keeps the value).
    bool note(Field field, Field kindOwner) {
        Given* given = givenFor(field);
        if (given == nullptr) {
            return false;
        }
        *given = field == kindOwner ? Given::value : Given::wrongType;
        return *given == Given::value;
    }

    void noteNull(Field field) {
        if (Given* given = givenFor(field)) {
            *given = Given::zero;
        }
        if (field == Field::id) {
            id_ = 0;
        } else if (field == Field::method) {
            method_.clear();
        } else if (field == Field::params) {
            paramCount_ = 0;
        }
    }

    Given* givenFor(Field field) {
        switch (field) {
        case Field::id:
            return &idGiven_;
        case Field::method:
            return &methodGiven_;
        case Field::params:
            return &paramsGiven_;
        case Field::other:
            break;
        }
        return nullptr;
    }

    [[nodiscard]] bool openContainer(Container kind, std::uint32_t closer, bool& wantValue) {
        ++pos_;
        open_.push(kind);
        skipSpace();
        if (peek() == closer) {
            ++pos_;
            closeContainer();
            return true;
        }
        wantValue = true;
        return kind == Container::array || key();
    }

    void closeContainer() {
        if (open_.depth() == 2) {
            paramsOpen_ = false;
        }
        open_.pop();
    }

    // After a value inside a container: a comma and the next element, or the closing bracket.
    [[nodiscard]] bool afterElement(bool& wantValue) {
        skipSpace();
        const bool inObject = open_.top() == Container::object;
        const std::uint32_t c = peek();
        if (c == ',') {
            ++pos_;
            wantValue = true;
            if (!inObject) {
                return true;
            }
            skipSpace();
            return key();
        }
        if (c == (inObject ? '}' : ']')) {
            ++pos_;
            closeContainer();
            return true;
        }
        return fail(inObject ? "after object key:value pair" : "after array element");
    }

    // A member's key and its colon.
    [[nodiscard]] bool key() {
        if (peek() != '"') {
            return fail("looking for beginning of object key string");
        }
        const bool decode = inMessageObject();
        if (!string(decode ? &scratch_ : nullptr)) {
            return false;
        }
        if (decode) {
            const std::wstring_view key = scratch_.text();
            field_ = std::ranges::equal(key, L"id"sv)       ? Field::id
                     : std::ranges::equal(key, L"method"sv) ? Field::method
                     : std::ranges::equal(key, L"params"sv) ? Field::params
                                                            : Field::other;
        }
        skipSpace();
        if (peek() != ':') {
            return fail("after object key");
        }
        ++pos_;
        return true;
    }

    // From the opening quote to the closing one; gives the content when out is given. Unpaired
    // surrogates, raw or escaped, are kept as they are: the text is never re-encoded.
    [[nodiscard]] bool string(StringContent* out) {
        ++pos_;
        const std::size_t start = pos_;
        skipPlain();
        if (peek() == '"' && !atEnd()) {
            if (out != nullptr) {
                out->raw = text_.substr(start, pos_ - start);
                out->escaped = false;
            }
            ++pos_;
            return true;
        }
        std::wstring* decoded = nullptr;
        if (out != nullptr) {
            out->escaped = true;
            decoded = &out->decoded;
            decoded->assign(text_.substr(start, pos_ - start));
        }
        return escapedString(decoded);
    }

    void skipPlain() {
        std::size_t at = pos_;
        while (at < text_.size() && isPlain(unitOf(text_[at]))) {
            ++at;
        }
        pos_ = at;
    }

    // The rest of a string from the first unit that is not plain.
    [[nodiscard]] bool escapedString(std::wstring* out) {
        for (;;) {
            const std::uint32_t c = peek();
            if (atEnd() || c < 0x20) {
                return fail("in string literal");
            }
            ++pos_;
            if (c == '"') {
                return true;
            }
            if (!escape(out)) {
                return false;
            }
            const std::size_t run = pos_;
            skipPlain();
            if (out != nullptr) {
                out->append(text_.substr(run, pos_ - run));
            }
        }
    }

    [[nodiscard]] bool escape(std::wstring* out) {
        wchar_t decoded = 0;
        switch (peek()) {
        case '"':
        case '\\':
        case '/':
            decoded = text_[pos_];
            break;
        case 'b':
            decoded = L'\b';
            break;
        case 'f':
            decoded = L'\f';
            break;
        case 'n':
            decoded = L'\n';
            break;
        case 'r':
            decoded = L'\r';
            break;
        case 't':
            decoded = L'\t';
            break;
        case 'u':
            if (!hexEscape(decoded)) {
                return false;
            }
            break;
        default:
            return fail("in string escape code");
        }
        ++pos_;
        if (out != nullptr) {
            out->push_back(decoded);
        }
        return true;
    }

    // \uXXXX: leaves pos_ on the last hex digit.
    [[nodiscard]] bool hexEscape(wchar_t& decoded) {
        std::uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            ++pos_;
            const int digit = hexValue(peek());
            if (atEnd() || digit < 0) {
                return fail("in \\u hexadecimal character escape");
            }
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        decoded = static_cast<wchar_t>(unit);
        return true;
    }

    [[nodiscard]] bool literal(std::wstring_view word, const char* context) {
        for (const wchar_t expected : word) {
            if (peek() != unitOf(expected) || atEnd()) {
                return fail(context);
            }
            ++pos_;
        }
        return true;
    }

    // The RFC's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    [[nodiscard]] bool number(bool isId) {
        const bool negative = peek() == '-';
        if (negative) {
            ++pos_;
        }
        const std::size_t digitsStart = pos_;
        if (peek() == '0') {
            ++pos_;
        } else if (isDigit(peek()) && !atEnd()) {
            skipDigits();
        } else {
            return fail("in numeric literal");
        }
        const std::size_t digitsEnd = pos_;
        bool integer = true;
        if (peek() == '.') {
            ++pos_;
            integer = false;
            if (!isDigit(peek()) || atEnd()) {
                return fail("after decimal point in numeric literal");
            }
            skipDigits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            integer = false;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            if (!isDigit(peek()) || atEnd()) {
                return fail("in exponent of numeric literal");
            }
            skipDigits();
        }
        if (isId) {
            noteId(integer, negative, text_.substr(digitsStart, digitsEnd - digitsStart));
        }
        return true;
    }

    void skipDigits() {
        std::size_t at = pos_;
        while (at < text_.size() && isDigit(unitOf(text_[at]))) {
            ++at;
        }
        pos_ = at;
    }

    // digits: a valid integer part, without its sign.
    void noteId(bool integer, bool negative, std::wstring_view digits) {
        if (!integer) {
            idGiven_ = Given::wrongType;
            return;
        }
        const std::uint64_t limit = maxIdMagnitude + (negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        for (const wchar_t c : digits) {
            const std::uint64_t digit = unitOf(c) - '0';
            if (magnitude > (limit - digit) / 10) {
                idGiven_ = Given::outOfRange;
                return;
            }
            magnitude = magnitude * 10 + digit;
        }
        idGiven_ = Given::value;
        // Modular conversion (defined since C++20) gives -2^63 for the magnitude 2^63.
        id_ = negative ? static_cast<std::int64_t>(0 - magnitude)
                       : static_cast<std::int64_t>(magnitude);
    }

    // The text is valid JSON; now it must be a call message.
    [[nodiscard]] bool checkShape() {
        if (!topIsObject_) {
            error_ = "message must be a JSON object";
        } else if (idGiven_ == Given::wrongType) {
            error_ = "id must be an integer";
        } else if (idGiven_ == Given::outOfRange) {
            error_ = "id out of range";
        } else if (methodGiven_ == Given::wrongType) {
            error_ = "method must be a string";
        } else if (paramsGiven_ == Given::wrongType) {
            error_ = "params must be an array";
        } else {
            return true;
        }
        return false;
    }

    std::wstring_view text_;
    std::size_t pos_ = 0;
    OpenBrackets open_;
    std::string error_;
    bool topIsObject_ = false;

    Field field_ = Field::other; // the key read last in the message object
    StringContent scratch_;      // the key or method read last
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
        return MessageParser(message).parse();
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
