/*
 * Builds the per-user install folder, installed and staging executable, and browser data paths by
 * joining the base folder with the product's fixed name segments.
 */
#include "product/identity.hpp"

#include "win/path_rules.hpp"

namespace qp {

std::wstring installDir(std::wstring_view base) {
    return join({base, programsSegment, folderName});
}

std::wstring installedExe(std::wstring_view base) {
    return join({installDir(base), exeName});
}

// The suffix is appended to the path's text, not joined as a segment.
std::wstring stagingExe(std::wstring_view base) {
    return installedExe(base) + std::wstring(stagingSuffix);
}

std::wstring dataDir(std::wstring_view base) {
    return join({base, folderName, dataSegment});
}

} // namespace qp
