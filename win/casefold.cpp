#include "win/casefold.hpp"

#include "win/wide.hpp"

#include <algorithm>
#include <cstdint>

namespace qp {
namespace {

// Code points first, first + stride, ... (count of them) fold to themselves plus delta.
struct FoldRun {
    char32_t first;
    std::uint16_t count;
    std::uint8_t stride;
    std::int32_t delta;
};

constexpr FoldRun foldRuns[] = {
#include "win/casefold_table.inc"
};

static_assert(std::is_sorted(std::begin(foldRuns), std::end(foldRuns),
                             [](const FoldRun& a, const FoldRun& b) { return a.first < b.first; }),
              "the binary search needs the runs in code point order");

char32_t foldCodePoint(char32_t c) noexcept {
    auto after =
        std::upper_bound(std::begin(foldRuns), std::end(foldRuns), c,
                         [](char32_t value, const FoldRun& run) { return value < run.first; });
    if (after == std::begin(foldRuns)) {
        return c;
    }
    const FoldRun& run = *(after - 1);
    const char32_t offset = c - run.first;
    if (offset >= char32_t{run.count} * run.stride || offset % run.stride != 0) {
        return c;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

// One UTF-16 code unit, whatever the width of wchar_t on this platform.
char32_t unitAt(std::wstring_view text, std::size_t i) noexcept {
    return static_cast<char32_t>(text[i]);
}

bool isHighSurrogate(char32_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::wstring foldCase(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = unitAt(text, i);
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(unitAt(text, i + 1))) {
            const char32_t low = unitAt(text, ++i);
            appendUtf16(out, foldCodePoint(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        } else if (unit > 0xFFFF || isLowSurrogate(unit) || isHighSurrogate(unit)) {
            // Not a whole UTF-16 character: a lone surrogate, or a wider wchar_t value that no
            // Windows string can hold. Kept as it is, so no two different inputs fold together.
            out.push_back(text[i]);
        } else {
            appendUtf16(out, foldCodePoint(unit));
        }
    }
    return out;
}

} // namespace qp
