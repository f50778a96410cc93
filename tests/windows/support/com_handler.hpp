// A handler object of the host's kind for tests that talk to the stand-in runtime directly: a real
// COM object (QueryInterface for its IID and IUnknown, reference counted) whose Invoke runs a
// lambda.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>

namespace qp::test {

template <class Interface, class... Args>
class TestHandler final : public Interface {
  public:
    explicit TestHandler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, Interface::iid) || IsEqualIID(riid, IID_IUnknown)) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    // The test owns the object on its stack: the count is watched, never acted on.
    ULONG STDMETHODCALLTYPE Release() override {
        return static_cast<ULONG>(InterlockedDecrement(&refs_));
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        ++calls_;
        return body_(args...);
    }

    [[nodiscard]] LONG refs() const { return refs_; }
    [[nodiscard]] int calls() const { return calls_; }

  private:
    std::function<HRESULT(Args...)> body_;
    LONG refs_ = 1;
    int calls_ = 0;
};

// Dispatches this thread's messages until `condition` holds or the timeout passes.
[[nodiscard]] inline bool pumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeoutMs) {
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

} // namespace qp::test
