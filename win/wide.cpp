/*
 * Converts text by decoding it into code points and re-encoding them: toWide feeds each decodeUtf8
 * result to appendUtf16, while toUtf8 pairs surrogates itself and hands code points to appendUtf8.
 * Both reject any zero character and turn malformed input into U+FFFD instead of failing.
 */
#include "win/wide.hpp"

namespace qp {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`, advancing it; malformed input yields U+FFFD for the
// longest invalid prefix (one byte at least), as the Unicode standard recommends.
char32_t decodeUtf8(std::string_view text, size_t& pos) {
    auto byte = [&](size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    unsigned char lead = byte(pos++);
    if (lead < 0x80) {
        return lead;
    }
    int extra = 0;
    char32_t value = 0;
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80,
    // and F5 and above would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07u;
    } else {
        return replacement;
    }
    // The second byte's range also rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size() || byte(pos) < (i == 0 ? low : 0x80) ||
            byte(pos) > (i == 0 ? high : 0xBF)) {
            // The offending byte is not consumed, so it starts the next sequence: E2 82 41 gives
            // U+FFFD and then A.
            return replacement;
        }
        value = (value << 6) | (byte(pos) & 0x3Fu);
        ++pos;
    }
    return value;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

void appendUtf16(std::wstring& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<wchar_t>(c));
        return;
    }
    // Example: U+1F600 leaves 0xF600, which gives D83D and then DE00.
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
}

std::optional<std::wstring> toWide(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::wstring out;
    // Each sequence takes at least one byte and yields at most two units, and only a four-byte
    // sequence yields two, so this reserve is enough.
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        appendUtf16(out, decodeUtf8(utf8, pos));
    }
    return out;
}

std::optional<std::string> toUtf8(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        // The mask keeps only the unit's 16 bits where wchar_t is wider.
        auto unit = static_cast<char32_t>(utf16[i]) & 0xFFFFu;
        if (unit == 0) {
            return std::nullopt;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size()) {
            auto next = static_cast<char32_t>(utf16[i + 1]) & 0xFFFFu;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate becomes U+FFFD, and the unit after an unpaired high surrogate is read
        // on its own in the next pass.
        appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? replacement : unit);
    }
    return out;
}

} // namespace qp
