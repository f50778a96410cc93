// Completion and event handlers for WebView2 as COM objects: each answers QueryInterface for its
// own interface and IUnknown, counts its references atomically (the runtime may add and release
// them from its own threads) and deletes itself on the last Release. Invoke forwards to a
// callable and is where an exception stops: none crosses into the runtime, which gets an HRESULT
// for it instead.
#pragma once

#include "win/com_ptr.hpp"

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qp {

namespace detail {

template <class Method>
struct InvokeArguments;

template <class Interface, class... Arguments>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> {
    using type = std::tuple<Arguments...>;
};

template <class Interface, class Callable,
          class Arguments = typename InvokeArguments<decltype(&Interface::Invoke)>::type>
class ComHandler;

template <class Interface, class Callable, class... Arguments>
class ComHandler<Interface, Callable, std::tuple<Arguments...>> final : public Interface {
    static_assert(std::is_invocable_r_v<HRESULT, Callable&, Arguments...>,
                  "a handler's callable must return an HRESULT");

  public:
    explicit ComHandler(Callable callable) noexcept : callable_(std::move(callable)) {}
    ComHandler(const ComHandler&) = delete;
    ComHandler& operator=(const ComHandler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) noexcept override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(requested, Interface::iid) || IsEqualIID(requested, IID_IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        return references_.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    ULONG STDMETHODCALLTYPE Release() noexcept override {
        ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) noexcept override {
        try {
            return callable_(arguments...);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

  private:
    ~ComHandler() = default;

    std::atomic<ULONG> references_{1};
    Callable callable_;
};

} // namespace detail

// A new handler holding the one reference it starts with; empty when out of memory.
template <class Interface, class Callable>
[[nodiscard]] ComPtr<Interface> makeHandler(Callable callable) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<Callable>);
    return ComPtr<Interface>::attach(
        new (std::nothrow) detail::ComHandler<Interface, Callable>(std::move(callable)));
}

} // namespace qp
