// The per-user local application-data folder, read afresh at every call.
#pragma once

#include <string>

namespace qp {

// The current value of LOCALAPPDATA; unset and empty are the same (empty text).
[[nodiscard]] std::wstring localAppData();

} // namespace qp
