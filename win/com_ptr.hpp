// A COM interface pointer that adds and releases its reference by itself.
#pragma once

#include <unknwn.h>

#include <utility>

namespace qp {

template <class T>
class ComPtr {
  public:
    ComPtr() noexcept = default;
    // Takes an added reference of its own.
    explicit ComPtr(T* p) noexcept : p_(p) {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Adopts a reference the caller already owns (a fresh object, an out-parameter's result).
    [[nodiscard]] static ComPtr attach(T* p) noexcept {
        ComPtr result;
        result.p_ = p;
        return result;
    }

    [[nodiscard]] T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset() noexcept {
        if (T* old = std::exchange(p_, nullptr)) {
            old->Release();
        }
    }
    [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }
    // For out-parameters: releases what is held and hands out the slot.
    [[nodiscard]] T** put() noexcept {
        reset();
        return &p_;
    }

  private:
    T* p_ = nullptr;
};

} // namespace qp
