/*
 * Builds one wide-string error sentence from the two load failures, the disk cause first and then
 * the memory cause.
 */
#include "shell/loader_error.hpp"

namespace qp {

std::wstring loaderErrorText(std::wstring_view diskCause, std::wstring_view memoryCause) {
    std::wstring text = L"Unable to load WebView2Loader.dll from disk: ";
    text += diskCause;
    text += L" -- or from memory: ";
    text += memoryCause;
    return text;
}

} // namespace qp
