/*
 * Reads and writes single-line JSON records: a small reader parses one flat object into named
 * values, and Line writes members back one at a time. UTF-16 text travels as base64 of its
 * little-endian bytes, through text16 and untext16. Nested arrays and objects are not parsed in
 * place; the reader keeps their raw text, and stringArray parses such text later when it holds
 * strings. Numbers are kept only as 64-bit integers.
 */
#include "tests/stand_in/wire.hpp"

#include <cstdlib>
#include <tuple>

namespace wire {

namespace {

// The standard base64 alphabet; sextet is its inverse.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for any character outside the alphabet, '=' included, so padding has to be handled by
// the caller.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Writes one, two or three bytes; example: 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A forward-only cursor over a string_view it does not own, so the text must outlive the Reader. A
// failure returns nullopt and leaves the cursor where it stopped, and callers give up on the whole
// parse.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n')) {
            ++at_;
        }
    }
    // Consumes c only when it is the next non-blank character; otherwise only the blanks are
    // consumed.
    bool take(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    [[nodiscard]] bool atEnd() {
        skipBlanks();
        return at_ == text_.size();
    }

    std::optional<std::string> string() {
        if (!take('"')) {
            return std::nullopt;
        }
        std::string out;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return std::nullopt;
            }
            char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // Four characters must remain, and strtoul must stop exactly after them, so 12G4
                // stops at G and fails.
                if (at_ + 4 > text_.size()) {
                    return std::nullopt;
                }
                std::string hex(text_.substr(at_, 4));
                char* end = nullptr;
                unsigned long unit = std::strtoul(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4) {
                    return std::nullopt;
                }
                at_ += 4;
                appendUtf8(out, static_cast<std::uint32_t>(unit));
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Skips a nested array or object, strings inside included; returns its raw text.
    std::optional<std::string> nested() {
        skipBlanks();
        std::size_t start = at_;
        int depth = 0;
        while (at_ < text_.size()) {
            char c = text_[at_];
            // Strings are skipped through string(), so brackets inside quotes leave the depth
            // alone; example: [1,"]",2] is returned whole.
            if (c == '"') {
                if (!string()) {
                    return std::nullopt;
                }
                continue;
            }
            ++at_;
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (--depth == 0) {
                    return std::string(text_.substr(start, at_ - start));
                }
            }
        }
        return std::nullopt;
    }

    // Chooses by the first non-blank character: a quote, a bracket, a literal word, or else a run
    // of number characters.
    std::optional<Value> value() {
        skipBlanks();
        if (at_ >= text_.size()) {
            return std::nullopt;
        }
        Value v;
        char c = text_[at_];
        if (c == '"') {
            auto s = string();
            if (!s) {
                return std::nullopt;
            }
            v.kind = Value::Kind::string;
            v.text = std::move(*s);
            return v;
        }
        if (c == '[' || c == '{') {
            auto raw = nested();
            if (!raw) {
                return std::nullopt;
            }
            v.kind = Value::Kind::nested;
            v.raw = std::move(*raw);
            return v;
        }
        for (auto [word, kind, flag] : {std::tuple{"true", Value::Kind::boolean, true},
                                        std::tuple{"false", Value::Kind::boolean, false},
                                        std::tuple{"null", Value::Kind::null, false}}) {
            std::string_view w(word);
            // Words match by prefix, so trueX yields true and leaves X behind, where the object's
            // next comma or brace check then fails.
            if (text_.substr(at_, w.size()) == w) {
                at_ += w.size();
                v.kind = kind;
                v.boolean = flag;
                return v;
            }
        }
        std::size_t start = at_;
        // The whole run of these characters is handed to strtod.
        while (at_ < text_.size() &&
               (std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos)) {
            ++at_;
        }
        if (at_ == start) {
            return std::nullopt;
        }
        std::string digits(text_.substr(start, at_ - start));
        double number = std::strtod(digits.c_str(), nullptr);
        // A fraction is cut to its whole part; a number no integer can hold is refused (NaN too).
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) {
            return std::nullopt;
        }
        v.kind = Value::Kind::number;
        // The cast truncates toward zero; example: 2.5e1 stores 25 and -1.7 stores -1.
        v.number = static_cast<std::int64_t>(number);
        return v;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

// Example: Ma is 77 and 97, n = 0x4D6100, sextets 19, 22 and 4, giving TWE=.
std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Takes only whole groups of three, so no byte past the end is read; 0, 1 or 2 bytes are left
    // over.
    for (; i + 2 < bytes.size(); i += 3) {
        auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left == 2) {
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        // One leftover byte gives two characters and ==, two bytes give three characters and =.
        out += left == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Accepts only lengths divisible by 4, with '=' only at positions 2 or 3 of the last group and
// nothing but '=' after the first one; empty text gives an empty string.
std::optional<std::string> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int pad = 0;
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            int s = 0;
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++pad;
            } else if (pad > 0 || (s = sextet(c)) < 0) {
                return std::nullopt;
            }
            // Padding adds zero bits because s stays 0, so n still holds 24 bits and the padded
            // bytes are just not appended.
            n = n << 6 | static_cast<std::uint32_t>(s);
        }
        // Example: TWE= gives n = 0x4D6100 with pad 1, so M and a are appended and the zero byte
        // is not.
        out += static_cast<char>(n >> 16);
        if (pad < 2) {
            out += static_cast<char>((n >> 8) & 0xFF);
        }
        if (pad < 1) {
            out += static_cast<char>(n & 0xFF);
        }
    }
    return out;
}

// Each UTF-16 unit becomes two bytes, low byte first, before base64; example: A is bytes 41 00,
// giving QQA=.
std::string text16(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return base64(bytes);
}

// An odd byte count is refused because each unit needs two bytes; units are rebuilt low byte
// first, the reverse of text16.
std::optional<std::u16string> untext16(std::string_view base64Text) {
    auto bytes = unbase64(base64Text);
    if (!bytes || bytes->size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string out;
    out.reserve(bytes->size() / 2);
    for (std::size_t i = 0; i < bytes->size(); i += 2) {
        out += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                     static_cast<unsigned char>((*bytes)[i + 1]) << 8);
    }
    return out;
}

// Expects exactly one object with string keys and nothing after it but blanks; a repeated key
// keeps its last value.
std::optional<Object> Object::parse(std::string_view line) {
    Reader reader(line);
    Object object;
    if (!reader.take('{')) {
        return std::nullopt;
    }
    // An immediate closing brace is the empty object; otherwise each comma must be followed by
    // another member, so {,} and a trailing comma fail.
    if (!reader.take('}')) {
        do {
            auto name = reader.string();
            if (!name || !reader.take(':')) {
                return std::nullopt;
            }
            auto value = reader.value();
            if (!value) {
                return std::nullopt;
            }
            object.values_[*name] = std::move(*value);
        } while (reader.take(','));
        if (!reader.take('}')) {
            return std::nullopt;
        }
    }
    if (!reader.atEnd()) {
        return std::nullopt;
    }
    return object;
}

const Value* Object::find(const std::string& name) const {
    auto found = values_.find(name);
    return found == values_.end() ? nullptr : &found->second;
}

// A missing key and a value of another kind both read as an empty string.
std::string Object::string(const std::string& name) const {
    const Value* v = find(name);
    return v != nullptr && v->kind == Value::Kind::string ? v->text : std::string();
}

// otherwise is returned for a missing key and for any other kind of value, null included.
std::int64_t Object::number(const std::string& name, std::int64_t otherwise) const {
    const Value* v = find(name);
    return v != nullptr && v->kind == Value::Kind::number ? v->number : otherwise;
}

// Missing, non-boolean and false all read as false.
bool Object::boolean(const std::string& name) const {
    const Value* v = find(name);
    return v != nullptr && v->kind == Value::Kind::boolean && v->boolean;
}

// Empty when the key is missing, not a string, or not valid text16, as with bad base64 or an odd
// byte count.
std::u16string Object::text(const std::string& name) const {
    return untext16(string(name)).value_or(std::u16string());
}

// Parses raw text such as nested() keeps; every element must be a string, so [1] fails, and text
// after the closing bracket is not looked at.
std::optional<std::vector<std::string>> stringArray(std::string_view raw) {
    Reader reader(raw);
    std::vector<std::string> out;
    if (!reader.take('[')) {
        return std::nullopt;
    }
    if (!reader.take(']')) {
        do {
            auto s = reader.string();
            if (!s) {
                return std::nullopt;
            }
            out.push_back(std::move(*s));
        } while (reader.take(','));
        if (!reader.take(']')) {
            return std::nullopt;
        }
    }
    return out;
}

// Puts a comma before every key but the first, taking a member to be present once out_ holds more
// than one character.
void Line::key(std::string_view name) {
    if (out_.size() > 1) {
        out_ += ',';
    }
    out_ += '"';
    out_ += name;
    out_ += "\":";
}

Line& Line::number(std::string_view name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
    return *this;
}

Line& Line::boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

// Quotes and backslashes are escaped, and every control character below 0x20, newline included,
// becomes a space, so the output holds no raw line break.
Line& Line::ascii(std::string_view name, std::string_view value) {
    key(name);
    out_ += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out_ += ' ';
        } else {
            out_ += c;
        }
    }
    out_ += '"';
    return *this;
}

// Written as text16 output, whose base64 characters need no escaping; Object::text reads it back.
Line& Line::text(std::string_view name, std::u16string_view value) {
    key(name);
    out_ += '"';
    out_ += text16(value);
    out_ += '"';
    return *this;
}

// Example: one string A writes ["QQA="], and an empty vector writes [].
Line& Line::texts(std::string_view name, const std::vector<std::u16string>& values) {
    key(name);
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        out_ += i == 0 ? "\"" : ",\"";
        out_ += text16(values[i]);
        out_ += '"';
    }
    out_ += ']';
    return *this;
}

// json is appended as given, so it must already be valid JSON for the line to parse.
Line& Line::raw(std::string_view name, std::string_view json) {
    key(name);
    out_ += json;
    return *this;
}

} // namespace wire
