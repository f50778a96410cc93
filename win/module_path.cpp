#include "win/module_path.hpp"

#include <windows.h>

namespace qp {

std::wstring runningExecutablePath() {
    // GetModuleFileNameW truncates silently to the buffer it gets (returning its full size),
    // so grow until the name fits with room for the terminator: paths may exceed MAX_PATH.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 0x10000) {
            return {}; // beyond the longest path Windows has
        }
        path.resize(path.size() * 2);
    }
}

} // namespace qp
