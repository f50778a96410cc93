#include "win/path_rules.hpp"

#include "win/casefold.hpp"
#include "win/path_syntax.hpp"
#include "win/text.hpp"

#include <vector>

namespace qp {
namespace {

// Reads one name of a path: skips the separators before it (so runs count as one), returns the
// text up to the next separator and leaves `pos` there.
std::wstring_view nextName(std::wstring_view path, std::size_t& pos) noexcept {
    while (pos < path.size() && isPathSeparator(path[pos])) {
        ++pos;
    }
    const std::size_t start = pos;
    while (pos < path.size() && !isPathSeparator(path[pos])) {
        ++pos;
    }
    return path.substr(start, pos - start);
}

struct Volume {
    std::wstring text;    // with backslashes, as it goes into the result
    std::size_t size = 0; // characters of the input it takes up
};

// The part of a path that ".." never climbs above: a drive such as C:, or a UNC prefix
// \\server\share (also the device forms \\.\name, \\?\name and \\?\UNC\server\share).
Volume volumeOf(std::wstring_view path) {
    if (startsWithDrive(path)) {
        return {std::wstring(path.substr(0, 2)), 2};
    }
    if (!startsWithUncPrefix(path)) {
        return {};
    }
    std::size_t pos = 2;
    const std::wstring_view server = nextName(path, pos);
    std::wstring text = L"\\\\" + std::wstring(server);
    std::size_t names = 1;
    if (server == L"." || server == L"?") {
        // A device path: the next name is the device; "UNC" brings a server and share after it.
        std::size_t peek = pos;
        names = equalsIgnoringAsciiCase(nextName(path, peek), L"UNC") ? 3 : 1;
    }
    for (std::size_t i = 0; i < names; ++i) {
        std::size_t peek = pos;
        const std::wstring_view name = nextName(path, peek);
        if (name.empty()) {
            break;
        }
        text += L'\\';
        text += name;
        pos = peek;
    }
    return {std::move(text), pos};
}

std::vector<std::wstring_view> cleanSegments(std::wstring_view rest, bool rooted) {
    std::vector<std::wstring_view> kept;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        const std::wstring_view segment = nextName(rest, pos);
        if (segment.empty() || segment == L".") {
            continue;
        }
        if (segment != L"..") {
            kept.push_back(segment);
        } else if (!kept.empty() && kept.back() != L"..") {
            kept.pop_back();
        } else if (!rooted) {
            // A relative path may start above its folder; a rooted one has nothing above.
            kept.push_back(segment);
        }
    }
    return kept;
}

} // namespace

std::wstring normalise(std::wstring_view path) {
    const Volume volume = volumeOf(path);
    const std::wstring_view rest = path.substr(volume.size);
    const bool rooted = !rest.empty() && isPathSeparator(rest[0]);
    const std::vector<std::wstring_view> segments = cleanSegments(rest, rooted);

    std::wstring out = volume.text;
    if (rooted) {
        out += L'\\';
    } else if (volume.text.empty() && !segments.empty() && startsWithDrive(segments[0])) {
        // A first name such as "C:x" would read back as a drive once the names before it are
        // gone ("a\..\C:x"); ".\" keeps it a name in the current folder.
        out += L".\\";
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            out += L'\\';
        }
        out += segments[i];
    }
    if (out.empty()) {
        out = L".";
    }
    return out;
}

std::wstring join(std::initializer_list<std::wstring_view> parts) {
    std::wstring joined;
    for (std::wstring_view part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += L'\\';
        }
        joined += part;
    }
    return normalise(joined);
}

bool samePath(std::wstring_view a, std::wstring_view b) {
    return foldCase(normalise(a)) == foldCase(normalise(b));
}

} // namespace qp
