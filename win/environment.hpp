// Reading environment variables.
#pragma once

#include <string>

namespace qp {

// The current value of a variable; unset and empty are the same (empty text).
[[nodiscard]] std::wstring environmentVariable(const wchar_t* name);

} // namespace qp
