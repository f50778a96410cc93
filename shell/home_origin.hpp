// Whether an address belongs to the web application's own origin. Pure: no Windows calls.
#pragma once

#include <string_view>

namespace qp {

// True only for "https://<host>" followed by the end, "/", "?" or "#", where the host matches
// `homeHost` without regard to ASCII letter case and the port is absent or 443. Anything the
// check can't read plainly (user info, another port, a trailing dot, a backslash, percent
// escapes) counts as another origin: the caller then withholds its grant, which is the safe side.
[[nodiscard]] bool isHomeOrigin(std::wstring_view uri, std::wstring_view homeHost) noexcept;

} // namespace qp
