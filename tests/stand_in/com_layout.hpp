// The stand-in's COM objects are laid out by hand as the COM binary standard describes them: a
// pointer to a table of functions first, each function taking the object as its first argument.
// Every slot is placed at the index the platform documents, independently of the host's
// declarations.
#pragma once

#include "tests/stand_in/interfaces.hpp"
#include "tests/stand_in/call_log.hpp"

#include <windows.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace stand_in {

using Slot = void (*)();

// The first member of every stand-in object.
struct Object {
    const Slot* vtable;
    LONG refs; // changed with interlocked operations, as COM objects do
    const InterfaceInfo* info;
    void (*destroy)(Object*);
    const Slot* deadVtable = nullptr; // the table once its browser process is gone; null: none
    // How many of the interface's later versions (InterfaceInfo::laterIids) it answers for, as
    // a runtime of that version does: all of them unless told otherwise.
    std::size_t laterAnswered = static_cast<std::size_t>(-1);
    // The UI thread it belongs to, the one that made it: as an object bound to one apartment,
    // it refuses calls from any other.
    DWORD thread = GetCurrentThreadId();
};

// The name of the slot of `self`'s table that holds `function`, for the log.
[[nodiscard]] const char* slotName(const Object* self, Slot function) noexcept;

HRESULT STDMETHODCALLTYPE queryInterface(Object* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE addRef(Object* self);
ULONG STDMETHODCALLTYPE release(Object* self);

// A slot the host is not expected to call. Only its own object is looked at; on x64 the caller
// owns the argument area, so whatever else was passed is simply left unread.
template <const InterfaceInfo& Info, std::size_t Index>
HRESULT STDMETHODCALLTYPE unimplemented(Object*) {
    const char* name = Info.slots[Index];
    logLine(std::string(Info.logName) + "." + name);
    // Removing a registration never fails in the real runtime.
    return std::strncmp(name, "remove_", 7) == 0 ? S_OK : E_NOTIMPL;
}

// A slot of an object whose browser process is gone (or that was closed): the call is logged as
// Dead.<Interface>.<Method> and fails as calls on a closed object do; removing a registration
// still succeeds.
template <const InterfaceInfo& Info, std::size_t Index>
HRESULT STDMETHODCALLTYPE deadMethod(Object*) {
    const char* name = Info.slots[Index];
    logLine(std::string("Dead.") + Info.logName + "." + name);
    return std::strncmp(name, "remove_", 7) == 0 ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

template <class Function>
Slot slot(Function* function) {
    return reinterpret_cast<Slot>(function);
}

// A method that runs only on its object's own thread. From any other thread the call fails with
// RPC_E_WRONG_THREAD, as a call on an object bound to another apartment does, and is logged as
// Rule.WrongThread <Interface>.<Method>: the program broke the runtime's threading rule.
template <auto Function>
struct OnOwnThread;

template <class... Args, HRESULT(STDMETHODCALLTYPE* Function)(Object*, Args...)>
struct OnOwnThread<Function> {
    static HRESULT STDMETHODCALLTYPE call(Object* self, Args... args) {
        if (GetCurrentThreadId() != self->thread) {
            logLine(std::string("Rule.WrongThread ") + self->info->logName + "." +
                    slotName(self, slot(&call)));
            return RPC_E_WRONG_THREAD;
        }
        return Function(self, args...);
    }
};

// The table of one interface, one entry per documented slot. live(): IUnknown works and every other
// slot logs its name (unimplemented); dead(): IUnknown works and every other slot is dead. The
// object's own methods are then set by their slot names.
template <const InterfaceInfo& Info>
class SlotTable {
  public:
    static SlotTable live() { return SlotTable(unimplementedSlots(Indices())); }
    static SlotTable dead() { return SlotTable(deadSlots(Indices())); }

    template <auto Function>
    SlotTable& set(SlotName<Info> name) {
        slots_[name.index] = slot(&OnOwnThread<Function>::call);
        return *this;
    }
    [[nodiscard]] const Slot* data() const noexcept { return slots_.data(); }

  private:
    using Slots = std::array<Slot, Info.slotCount>;
    using Indices = std::make_index_sequence<Info.slotCount>;

    explicit SlotTable(Slots slots) : slots_(slots) {
        slots_[0] = slot(&queryInterface);
        slots_[1] = slot(&addRef);
        slots_[2] = slot(&release);
    }
    template <std::size_t... Index>
    static Slots unimplementedSlots(std::index_sequence<Index...>) {
        return {slot(&unimplemented<Info, Index>)...};
    }
    template <std::size_t... Index>
    static Slots deadSlots(std::index_sequence<Index...>) {
        return {slot(&deadMethod<Info, Index>)...};
    }

    Slots slots_;
};

// The objects of the running browser process (environment, controller, webview, settings) die
// with it: killBrowser switches each to its dead table. An object leaves the list when it dies or
// goes away.
void joinBrowser(Object& object);
void killBrowser() noexcept;
void kill(Object& object) noexcept;

// An owned reference to a stand-in object T (whose first member is its Object).
template <class T>
class Ref {
  public:
    Ref() noexcept = default;
    static Ref adopt(T* p) noexcept {
        Ref r;
        r.p_ = p;
        return r;
    }
    explicit Ref(T* p) noexcept : p_(p) {
        if (p_ != nullptr) {
            addRef(&p_->object);
        }
    }
    Ref(const Ref& other) noexcept : Ref(other.p_) {}
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() {
        if (p_ != nullptr) {
            release(&p_->object);
        }
    }
    [[nodiscard]] T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // The object as the host sees it, with a reference added for the receiver.
    template <class Interface>
    [[nodiscard]] Interface* handOut() const noexcept {
        addRef(&p_->object);
        return reinterpret_cast<Interface*>(p_);
    }
    template <class Interface>
    [[nodiscard]] Interface* as() const noexcept {
        return reinterpret_cast<Interface*>(p_);
    }

  private:
    T* p_ = nullptr;
};

// Creates a T with one reference, owned by the result.
template <class T, class... Args>
Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

template <class T>
T* self(Object* object) {
    return reinterpret_cast<T*>(object);
}

// Runs a method's body; nothing thrown inside the stand-in may cross into the host.
template <class Body>
HRESULT guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        logLine("StandIn.Exception");
        return E_OUTOFMEMORY;
    }
}

// A CoTaskMemAlloc'ed copy for an out-parameter; false when memory runs out.
[[nodiscard]] bool handOutString(const std::wstring& text, LPWSTR* out) noexcept;

} // namespace stand_in
