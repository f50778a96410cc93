// The engine host's wire format (tests/browser_engine/PROTOCOL.md): one JSON object a line, text
// as base64 of UTF-16LE code units in fields named *16. Pure logic, shared by the stand-in and by
// the tests that talk to the host's control connection: a splitter of the stream into lines, a
// reader of flat objects (strings, integers, booleans, null; a nested value is kept as its raw
// text) and a writer of command lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

[[nodiscard]] std::string base64(std::string_view bytes);
// Bytes of base64 text; nullopt for a character outside the alphabet or a bad length.
[[nodiscard]] std::optional<std::string> unbase64(std::string_view text);

// UTF-16 text (each char16_t one code unit, lone surrogates included) as base64 of UTF-16LE.
[[nodiscard]] std::string text16(std::u16string_view text);
[[nodiscard]] std::optional<std::u16string> untext16(std::string_view base64Text);

// One value of a flat object. A string's text is unescaped (\uXXXX to UTF-8); `raw` is the
// value's JSON text as it came (for arrays and objects).
struct Value {
    enum class Kind { string, number, boolean, null, nested };
    Kind kind = Kind::null;
    std::string text;
    std::int64_t number = 0;
    bool boolean = false;
    std::string raw;
};

class Object {
  public:
    // Nullopt when the line is not one JSON object.
    [[nodiscard]] static std::optional<Object> parse(std::string_view line);

    [[nodiscard]] bool has(const std::string& name) const { return values_.count(name) != 0; }
    [[nodiscard]] std::string string(const std::string& name) const; // "" if absent/not a string
    [[nodiscard]] std::int64_t number(const std::string& name, std::int64_t otherwise = 0) const;
    [[nodiscard]] bool boolean(const std::string& name) const; // false if absent
    // A *16 field's text; empty if absent or unreadable.
    [[nodiscard]] std::u16string text(const std::string& name) const;
    [[nodiscard]] const Value* find(const std::string& name) const;

  private:
    std::map<std::string, Value> values_;
};

// The strings of a JSON array's raw text (["a","b"]); nullopt if it is not such an array.
[[nodiscard]] std::optional<std::vector<std::string>> stringArray(std::string_view raw);

// Splits a stream of bytes into its lines as the bytes come, in reads of any size: only the bytes
// just fed are searched for a line's end, so a line of many megabytes costs its length once, not
// once for each read. A line is handed over without its '\n'; the bytes after the last one wait.
class LineReader {
  public:
    template <class OnLine>
    void feed(std::string_view bytes, OnLine&& onLine) {
        std::size_t searched = pending_.size();
        pending_.append(bytes);
        std::size_t start = 0;
        for (std::size_t end; (end = pending_.find('\n', searched)) != std::string::npos;
             start = searched = end + 1) {
            onLine(pending_.substr(start, end - start));
        }
        pending_.erase(0, start);
    }

    // The bytes of a line not yet ended.
    [[nodiscard]] std::string_view pending() const noexcept { return pending_; }

  private:
    std::string pending_;
};

// Builds one line: {"a":1,"b":"x",...}\n.
class Line {
  public:
    Line& number(std::string_view name, std::int64_t value);
    Line& boolean(std::string_view name, bool value);
    Line& ascii(std::string_view name, std::string_view value);   // plain ASCII, escaped
    Line& text(std::string_view name, std::u16string_view value); // base64 of UTF-16LE
    Line& texts(std::string_view name, const std::vector<std::u16string>& values); // an array
    Line& raw(std::string_view name, std::string_view json);
    [[nodiscard]] std::string finish() const { return out_ + "}\n"; }

  private:
    void key(std::string_view name);
    std::string out_ = "{";
};

} // namespace wire
