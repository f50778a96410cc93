// Move-only owners of Windows handles and of buffers that Windows hands out: one owner per kind,
// freed exactly once.
#pragma once

#include <windows.h>

#include <objbase.h>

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
    static void close(type h) noexcept { (void)CloseHandle(h); } // fails only for a bad handle
};

struct FileHandleTraits { // CreateFileW and friends, whose "none" is INVALID_HANDLE_VALUE
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { (void)CloseHandle(h); } // fails only for a bad handle
};

struct ModuleTraits {
    using type = HMODULE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { (void)FreeLibrary(h); } // nothing to do on failure
};

struct RegistryKeyTraits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { (void)RegCloseKey(h); } // nothing to do on failure
};

struct CoTaskStringTraits { // a string a COM method allocated with CoTaskMemAlloc
    using type = wchar_t*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { CoTaskMemFree(p); }
};

struct LocalStringTraits { // a string Windows allocated with LocalAlloc (FormatMessageW)
    using type = wchar_t*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { (void)LocalFree(p); } // null on success; nothing to do
};

// InitializeProcThreadAttributeList done on a process-heap buffer: both are undone.
struct AttributeListTraits {
    using type = LPPROC_THREAD_ATTRIBUTE_LIST;
    static type invalid() noexcept { return nullptr; }
    static void close(type list) noexcept {
        DeleteProcThreadAttributeList(list);
        (void)HeapFree(GetProcessHeap(), 0, list); // a failure leaves nothing to do
    }
};

using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;
using CoTaskString = UniqueResource<CoTaskStringTraits>;
using LocalString = UniqueResource<LocalStringTraits>;
using UniqueAttributeList = UniqueResource<AttributeListTraits>;

} // namespace qp
