#include "tests/stand_in/com_layout.hpp"

#include <objbase.h>

#include <algorithm>
#include <vector>

namespace stand_in {

namespace {

std::vector<Object*>& browserObjects() {
    static std::vector<Object*> objects;
    return objects;
}

void forget(Object* object) noexcept {
    std::erase(browserObjects(), object);
}

} // namespace

void joinBrowser(Object& object) {
    browserObjects().push_back(&object);
}

void kill(Object& object) noexcept {
    if (object.deadVtable != nullptr) {
        object.vtable = object.deadVtable;
    }
    forget(&object);
}

void killBrowser() noexcept {
    // The list is moved out first because kill calls forget, which erases from the live list;
    // erasing from the vector being iterated would invalidate the loop.
    std::vector<Object*> dying = std::move(browserObjects());
    browserObjects().clear();
    for (Object* object : dying) {
        kill(*object);
    }
}

const char* slotName(const Object* self, Slot function) noexcept {
    for (std::size_t index = 0; index < self->info->slotCount; ++index) {
        if (self->vtable[index] == function) {
            return self->info->slots[index];
        }
    }
    return "?";
}

HRESULT STDMETHODCALLTYPE queryInterface(Object* self, REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    bool answered = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, self->info->iid);
    // laterAnswered defaults to the largest size_t, so min gives laterCount and every later IID
    // answers. For example, laterAnswered 1 with three later IIDs answers only the first.
    const std::size_t later = std::min(self->info->laterCount, self->laterAnswered);
    for (std::size_t i = 0; i < later && !answered; ++i) {
        answered = IsEqualIID(iid, self->info->laterIids[i]) != FALSE;
    }
    if (answered) {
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
        forget(self);
        logLine(std::string(self->info->logName) + ".Destroyed");
        self->destroy(self);
    }
    return left;
}

bool handOutString(const std::wstring& text, LPWSTR* out) noexcept {
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    *out = copy;
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, text.c_str(), bytes);
    return true;
}

} // namespace stand_in
