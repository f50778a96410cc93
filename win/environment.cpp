#include "win/environment.hpp"

#include <windows.h>

namespace qp {

std::wstring environmentVariable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            return {}; // unset (ERROR_ENVVAR_NOT_FOUND) or empty
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length); // too small: length is the size needed, with the terminator
    }
}

} // namespace qp
