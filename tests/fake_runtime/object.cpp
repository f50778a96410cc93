/*
 * IUnknown and string helpers shared by the fake's objects. queryInterface answers IUnknown and
 * the object's own IID with the same pointer. release logs <logName>.Destroyed and calls the
 * object's destroy callback when the count reaches zero. handOutString gives the caller a
 * CoTaskMemAlloc copy.
 */
#include "tests/fake_runtime/object.hpp"

#include <objbase.h>

namespace fake {

HRESULT STDMETHODCALLTYPE queryInterface(Object* self, REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, self->info->iid)) {
        addRef(self);
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE addRef(Object* self) {
    return static_cast<ULONG>(InterlockedIncrement(&self->refs));
}

ULONG STDMETHODCALLTYPE release(Object* self) {
    auto left = static_cast<ULONG>(InterlockedDecrement(&self->refs));
    if (left == 0) {
        logLine(std::string(self->info->logName) + ".Destroyed");
        self->destroy(self);
    }
    return left;
}

bool handOutString(const std::wstring& text, LPWSTR* out) noexcept {
    // Counts the terminator, e.g. three units take 8 bytes with a 2-byte wchar_t.
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    *out = copy;
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, text.c_str(), bytes);
    return true;
}

} // namespace fake
