// The error text when no WebView2 loader can be had. Pure: unit-tested natively.
#pragma once

#include <string>
#include <string_view>

namespace qp {

// "Unable to load WebView2Loader.dll from disk: <diskCause> -- or from memory: <memoryCause>"
[[nodiscard]] std::wstring loaderErrorText(std::wstring_view diskCause,
                                           std::wstring_view memoryCause);

} // namespace qp
