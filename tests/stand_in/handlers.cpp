#include "tests/stand_in/runtime_objects.hpp"

namespace stand_in {

namespace {

// No interface of the platform has this identifier: a handler must refuse it.
constexpr IID unrelatedIid = {
    0x1F0E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};

bool answers(IUnknown* handler, const IID& iid) {
    void* out = nullptr;
    if (FAILED(handler->QueryInterface(iid, &out)) || out == nullptr) {
        return false;
    }
    static_cast<IUnknown*>(out)->Release();
    return true;
}

bool refuses(IUnknown* handler, const IID& iid) {
    void* out = &out; // a correct QueryInterface clears it
    return handler->QueryInterface(iid, &out) == E_NOINTERFACE && out == nullptr;
}

} // namespace

void checkHandler(IUnknown* handler, const IID& iid, const char* name) {
    bool ok =
        answers(handler, iid) && answers(handler, IID_IUnknown) && refuses(handler, unrelatedIid);
    logLine(std::string("Handler.") + name + ".QueryInterface " + (ok ? "ok" : "fail"));
}

} // namespace stand_in
