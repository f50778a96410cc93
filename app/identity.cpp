/*
 * Defines the identity header's path functions with fixed results: join and normalise return ".",
 * samePath compares text exactly, foldCase returns its input unchanged, and the four location
 * functions return an empty string.
 */
#include "app/identity.hpp"

// Placeholder until the path rules land.
namespace qp {
std::wstring join(std::initializer_list<std::wstring_view>) {
    return L".";
}
std::wstring normalise(std::wstring_view) {
    return L".";
}
// Exact code-unit comparison, so "C:\A" and "c:\a" compare unequal here.
bool samePath(std::wstring_view a, std::wstring_view b) {
    return a == b;
}
std::wstring foldCase(std::wstring_view text) {
    return std::wstring(text);
}
std::wstring installDir(std::wstring_view) {
    return {};
}
std::wstring installedExe(std::wstring_view) {
    return {};
}
std::wstring stagingExe(std::wstring_view) {
    return {};
}
std::wstring dataDir(std::wstring_view) {
    return {};
}
} // namespace qp
