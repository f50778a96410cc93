// The path of the running executable file.
#pragma once

#include <string>

namespace qp {

// The module file name of the process's executable, of any length; empty when it can't be had.
[[nodiscard]] std::wstring runningExecutablePath();

} // namespace qp
