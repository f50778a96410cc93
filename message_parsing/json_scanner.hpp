// Strict JSON over UTF-16 code units (no comments, no byte order mark, no trailing comma, no raw
// control character in a string), read in one pass without recursion: open brackets live on an
// explicit stack, so no nesting depth can exhaust the thread's stack, and every code unit is
// looked at a bounded number of times. The scanner tells a handler where each value and key
// starts; the handler says which strings and numbers it wants, and only those are decoded, the
// rest is validated and dropped. Pure: no Windows calls.
//
// A template, so the handler's calls inline into the scanning loop: the call-message parser
// runs on every message the page sends.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

enum class JsonKind : std::uint8_t { object, array, string, number, boolean, null };

// A number as written; the handler converts what it needs.
struct JsonNumber {
    std::wstring_view integerDigits; // the integer part, without its sign
    bool negative = false;
    bool integer = true; // neither a fraction nor an exponent
};

// depth counts the containers around a value: 0 for the top-level value, 1 for the members of a
// top-level object. A value is reported when it starts, so a value that turns out to be malformed
// has been reported too; the scan then fails.
template <class H>
concept JsonHandler = requires(H& handler, std::size_t depth, JsonKind kind, std::wstring_view text,
                               const JsonNumber& number) {
    // A value starts. True for a string or number asks for its content, through string() or
    // number() once it has been read; for other kinds the answer is not used.
    { handler.value(depth, kind) } -> std::same_as<bool>;
    handler.string(text); // the decoded text, valid during the call only
    handler.number(number);
    // A key of an object member at this depth starts; true asks for it through key().
    { handler.wantsKey(depth) } -> std::same_as<bool>;
    handler.key(text); // the decoded key, valid during the call only
};

namespace json_detail {

enum class Container : std::uint8_t { object, array };

// The open brackets, innermost last. A document nests a few levels, so those live in the scanner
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

    void push(Container kind) {
        if (depth_ == capacity_) {
            grow();
        }
        levels_[depth_] = kind;
        ++depth_;
    }

    void pop() { --depth_; }

  private:
    void grow();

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

// "unexpected end of JSON input" at the end of the text, else "invalid character <c> at offset
// <n> <context>", the character as 'x' when printable ASCII and U+XXXX otherwise, so the message
// stays plain ASCII.
[[nodiscard]] std::string syntaxError(std::wstring_view text, std::size_t pos, const char* context);

} // namespace json_detail

// Scans one text; the handler is part of the scanner, so the compiler sees that the handler's
// writes never touch the scanner's own state.
template <JsonHandler Handler>
class JsonScanner {
  public:
    explicit JsonScanner(std::wstring_view text) : text_(text) {}

    // Reads the whole text as one JSON value with optional whitespace around it. False when it is
    // not that; error() then says what was found where. Throws std::bad_alloc only.
    [[nodiscard]] bool scan() {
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

    [[nodiscard]] Handler& handler() { return handler_; }
    [[nodiscard]] std::string& error() { return error_; }

  private:
    using Container = json_detail::Container;

    [[nodiscard]] bool atEnd() const { return pos_ == text_.size(); }
    [[nodiscard]] std::uint32_t peek() const {
        return atEnd() ? 0 : json_detail::unitOf(text_[pos_]);
    }

    void skipSpace() {
        std::size_t at = pos_;
        while (at < text_.size() && json_detail::isSpace(json_detail::unitOf(text_[at]))) {
            ++at;
        }
        pos_ = at;
    }

    // Always false, so callers can `return fail(...)`.
    bool fail(const char* context) {
        error_ = json_detail::syntaxError(text_, pos_, context);
        return false;
    }

    // For containers and literals, which have no content to ask for.
    void announce(JsonKind kind) { (void)handler_.value(open_.depth(), kind); }

    // Reads one value; a container is only opened here. wantValue tells whether another value
    // follows at once (the first element or member of a non-empty container).
    [[nodiscard]] bool value(bool& wantValue) {
        using namespace std::literals;
        skipSpace();
        wantValue = false;
        switch (peek()) {
        case '{':
            announce(JsonKind::object);
            return openContainer(Container::object, '}', wantValue);
        case '[':
            announce(JsonKind::array);
            return openContainer(Container::array, ']', wantValue);
        case '"':
            if (handler_.value(open_.depth(), JsonKind::string)) {
                if (!string(&scratch_)) {
                    return false;
                }
                handler_.string(scratch_.text());
                return true;
            }
            return string(nullptr);
        case 't':
            announce(JsonKind::boolean);
            return literal(L"true"sv, "in literal true");
        case 'f':
            announce(JsonKind::boolean);
            return literal(L"false"sv, "in literal false");
        case 'n':
            announce(JsonKind::null);
            return literal(L"null"sv, "in literal null");
        default:
            if (peek() == '-' || json_detail::isDigit(peek())) {
                return number(handler_.value(open_.depth(), JsonKind::number));
            }
            return fail("looking for beginning of value");
        }
    }

    [[nodiscard]] bool openContainer(Container kind, std::uint32_t closer, bool& wantValue) {
        ++pos_;
        open_.push(kind);
        skipSpace();
        if (peek() == closer) {
            ++pos_;
            open_.pop();
            return true;
        }
        wantValue = true;
        return kind == Container::array || key();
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
            open_.pop();
            return true;
        }
        return fail(inObject ? "after object key:value pair" : "after array element");
    }

    // A member's key and its colon.
    [[nodiscard]] bool key() {
        if (peek() != '"') {
            return fail("looking for beginning of object key string");
        }
        const bool decode = handler_.wantsKey(open_.depth());
        if (!string(decode ? &scratch_ : nullptr)) {
            return false;
        }
        if (decode) {
            handler_.key(scratch_.text());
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
    [[nodiscard]] bool string(json_detail::StringContent* out) {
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
        while (at < text_.size() && json_detail::isPlain(json_detail::unitOf(text_[at]))) {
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
            const int digit = json_detail::hexValue(peek());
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
            if (peek() != json_detail::unitOf(expected) || atEnd()) {
                return fail(context);
            }
            ++pos_;
        }
        return true;
    }

    // The RFC's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    [[nodiscard]] bool number(bool wanted) {
        using json_detail::isDigit;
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
        if (wanted) {
            handler_.number(
                {text_.substr(digitsStart, digitsEnd - digitsStart), negative, integer});
        }
        return true;
    }

    void skipDigits() {
        std::size_t at = pos_;
        while (at < text_.size() && json_detail::isDigit(json_detail::unitOf(text_[at]))) {
            ++at;
        }
        pos_ = at;
    }

    std::wstring_view text_;
    std::size_t pos_ = 0;
    json_detail::OpenBrackets open_;
    std::string error_;
    json_detail::StringContent scratch_; // the string asked for last
    Handler handler_;
};

} // namespace qp
