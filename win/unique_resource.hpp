// Move-only owners of Windows handles: one owner per kind of handle, closed exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace qp {

// Traits: `using type`, `static type invalid() noexcept`, `static void close(type) noexcept`.
template <class Traits>
class UniqueResource {
  public:
    using type = typename Traits::type;

    UniqueResource() noexcept = default;
    explicit UniqueResource(type value) noexcept : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    [[nodiscard]] type get() const noexcept { return value_; }
    [[nodiscard]] bool valid() const noexcept { return value_ != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    void reset(type value = Traits::invalid()) noexcept {
        type old = std::exchange(value_, value);
        if (old != Traits::invalid()) {
            Traits::close(old);
        }
    }
    [[nodiscard]] type release() noexcept { return std::exchange(value_, Traits::invalid()); }
    // For out-parameters: closes what is held and hands out the slot.
    [[nodiscard]] type* put() noexcept {
        reset();
        return &value_;
    }

  private:
    type value_ = Traits::invalid();
};

struct HandleTraits { // kernel handles whose "none" is null (processes, threads, events)
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { CloseHandle(h); }
};

struct FileHandleTraits { // CreateFileW and friends, whose "none" is INVALID_HANDLE_VALUE
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { CloseHandle(h); }
};

struct ModuleTraits {
    using type = HMODULE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { FreeLibrary(h); }
};

struct RegistryKeyTraits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { RegCloseKey(h); }
};

using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;

} // namespace qp
