// Reading registry values whose content is not ours to trust: every value is bounded and typed
// before anyone looks at it.
#pragma once

#include "win/registry_value.hpp"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One value of the key `subKey` under `root`, opened with `view` (0 or KEY_WOW64_32KEY).
[[nodiscard]] RegistryValue readRegistryValue(HKEY root, const wchar_t* subKey, REGSAM view,
                                              const wchar_t* name);

// The names of the values under that key for which `wanted` is true (so that a key with many
// values costs no memory); empty when the key can't be opened.
[[nodiscard]] std::vector<std::wstring>
registryValueNames(HKEY root, const wchar_t* subKey, REGSAM view,
                   const std::function<bool(std::wstring_view)>& wanted);

} // namespace qp
