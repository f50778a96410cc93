#include "win/registry.hpp"

#include "win/unique_resource.hpp"

namespace qp {
namespace {

UniqueRegistryKey openKey(HKEY root, const wchar_t* subKey, REGSAM view) noexcept {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        return {}; // what the call left in `key` is not a handle to close
    }
    return UniqueRegistryKey(key);
}

} // namespace

RegistryValue readRegistryValue(HKEY root, const wchar_t* subKey, REGSAM view,
                                const wchar_t* name) {
    UniqueRegistryKey key = openKey(root, subKey, view);
    if (!key) {
        return {};
    }
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
        return {};
    }
    if (type == REG_DWORD && bytes == sizeof(DWORD)) {
        DWORD number = 0;
        if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&number),
                             &bytes) != ERROR_SUCCESS ||
            type != REG_DWORD) {
            return {};
        }
        return {RegistryValue::Type::number, {}, number};
    }
    // Text of an odd number of bytes is no UTF-16 string: not a value any program wrote as one.
    // Room for one more unit than the data, and for the terminator the data may lack.
    if (type != REG_SZ || bytes % sizeof(wchar_t) != 0 ||
        bytes / sizeof(wchar_t) > maxRegistryText + 1) {
        return {};
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ || size % sizeof(wchar_t) != 0) {
        return {}; // changed between the two reads: as if it were not there
    }
    // Cut at the first zero; data that fills the room may have none.
    if (std::size_t zero = text.find(L'\0'); zero != std::wstring::npos) {
        text.resize(zero);
    }
    if (text.size() > maxRegistryText) {
        return {};
    }
    return {RegistryValue::Type::text, std::move(text), 0};
}

std::vector<std::wstring> registryValueNames(HKEY root, const wchar_t* subKey, REGSAM view,
                                             const std::function<bool(std::wstring_view)>& wanted) {
    std::vector<std::wstring> names;
    UniqueRegistryKey key = openKey(root, subKey, view);
    if (!key) {
        return names;
    }
    std::wstring name(16384, L'\0'); // the longest value name the registry allows, and a zero
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        LSTATUS status = RegEnumValueW(key.get(), index, name.data(), &length, nullptr, nullptr,
                                       nullptr, nullptr);
        if (status == ERROR_MORE_DATA) {
            continue; // longer than any name the registry allows: not one we look for
        }
        if (status != ERROR_SUCCESS) {
            break; // ERROR_NO_MORE_ITEMS, or the key went away
        }
        std::wstring_view found(name.data(), length);
        if (wanted(found)) {
            names.emplace_back(found);
        }
    }
    return names;
}

} // namespace qp
