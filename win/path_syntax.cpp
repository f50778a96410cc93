#include "win/path_syntax.hpp"

namespace qp {
namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool isAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

} // namespace

bool isAbsolutePath(std::wstring_view path) {
    if (path.size() < 3) {
        return false;
    }
    if (isAsciiLetter(path[0]) && path[1] == L':') {
        return isSeparator(path[2]); // "C:x" depends on the drive's current folder
    }
    // "\\x" is a UNC path; "\x" and "\\\x" name a folder on the current drive.
    return isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
}

} // namespace qp
