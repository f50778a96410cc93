#include "win/path_syntax.hpp"

#include "win/text.hpp"

namespace qp {

bool startsWithDrive(std::wstring_view path) {
    return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == L':';
}

bool startsWithUncPrefix(std::wstring_view path) {
    return path.size() >= 3 && isPathSeparator(path[0]) && isPathSeparator(path[1]) &&
           !isPathSeparator(path[2]);
}

bool isAbsolutePath(std::wstring_view path) {
    if (path.size() < 3) {
        return false;
    }
    if (startsWithDrive(path)) {
        return isPathSeparator(path[2]); // "C:x" depends on the drive's current folder
    }
    // "\x" and "\\\x" name a folder on the current drive.
    return startsWithUncPrefix(path);
}

} // namespace qp
