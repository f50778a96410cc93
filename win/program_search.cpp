#include "win/program_search.hpp"

#include "win/path_syntax.hpp"
#include "win/text.hpp"

#include <algorithm>

namespace qp {
namespace {

bool isDirectImage(std::wstring_view extension) {
    return equalsIgnoringAsciiCase(extension, L".exe") ||
           equalsIgnoringAsciiCase(extension, L".com");
}

// Spaces and double quotes around an entry go, as cmd drops them: "C:\Program Files\x" in
// quotes, or a space after the ';', names the folder inside.
std::wstring_view trimmed(std::wstring_view item) {
    constexpr std::wstring_view surrounding = L" \"";
    size_t first = item.find_first_not_of(surrounding);
    if (first == std::wstring_view::npos) {
        return {};
    }
    return item.substr(first, item.find_last_not_of(surrounding) - first + 1);
}

// The trimmed, non-empty entries of a ';'-separated list.
std::vector<std::wstring_view> splitList(std::wstring_view list) {
    std::vector<std::wstring_view> items;
    while (!list.empty()) {
        size_t end = list.find(L';');
        std::wstring_view item = trimmed(list.substr(0, end));
        if (!item.empty()) {
            items.push_back(item);
        }
        list = end == std::wstring_view::npos ? std::wstring_view() : list.substr(end + 1);
    }
    return items;
}

} // namespace

bool isBareName(std::wstring_view name) {
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

std::vector<std::wstring> programCandidates(std::wstring_view name, std::wstring_view path,
                                            std::wstring_view pathExt) {
    std::vector<std::wstring> candidates;
    if (!isBareName(name)) {
        return candidates;
    }
    std::vector<std::wstring_view> extensions = splitList(pathExt);
    if (extensions.empty()) {
        extensions = splitList(defaultPathExt);
    }
    // A PATHEXT without .EXE (a user's edit, an installer's bad append) must not hide every
    // program: .EXE is tried after the listed extensions.
    if (std::none_of(extensions.begin(), extensions.end(),
                     [](std::wstring_view e) { return equalsIgnoringAsciiCase(e, L".exe"); })) {
        extensions.push_back(L".EXE");
    }
    size_t dot = name.rfind(L'.');
    bool hasImageExtension = dot != std::wstring_view::npos && isDirectImage(name.substr(dot));
    for (std::wstring_view folder : splitList(path)) {
        if (!isAbsolutePath(folder)) {
            continue;
        }
        std::wstring base(folder);
        if (!isPathSeparator(base.back())) {
            base.push_back(L'\\');
        }
        base.append(name);
        if (hasImageExtension) {
            candidates.push_back(base);
        }
        for (std::wstring_view extension : extensions) {
            if (isDirectImage(extension)) {
                candidates.push_back(base + std::wstring(extension));
            }
        }
    }
    return candidates;
}

} // namespace qp
