/*
 * Hands back LOCALAPPDATA exactly as environmentVariable reads it, afresh each call.
 */
#include "win/local_app_data.hpp"

#include "win/environment.hpp"

namespace qp {

std::wstring localAppData() {
    return environmentVariable(L"LOCALAPPDATA");
}

} // namespace qp
