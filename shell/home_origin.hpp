// Whether an address belongs to the web application's own origin. Pure: no Windows calls.
#pragma once

#include <string_view>

namespace qp {

// True only when `uri` has the origin of `homeURL`: "https://<host>" followed by the end, "/",
// "?" or "#", the host equal to homeURL's without regard to ASCII letter case, and the port
// homeURL's own: exactly that port when homeURL names one other than 443, else none or 443.
// Anything the check can't read plainly (user info, another or an empty port, a trailing dot, a
// backslash, percent escapes) counts as another origin: the caller then withholds its grant, which
// is the safe side. A homeURL that is not such a plain https address matches nothing.
[[nodiscard]] bool isHomeOrigin(std::wstring_view uri, std::wstring_view homeURL) noexcept;

} // namespace qp
