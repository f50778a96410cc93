// The handler template the shell gives the runtime: it answers for its own interface only, lives
// as long as its references, and no exception from its callable crosses into the runtime.
#include "shell/com_handler.hpp"

#include "webview2/webview2_abi.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace qp::test {
namespace {

using Handler = ICoreWebView2ExecuteScriptCompletedHandler;

// Each row gives a body that runs inside the handler's callable after it has recorded its
// arguments, and the HRESULT that Invoke must then return, so the throwing rows check that an
// exception turns into a code instead of leaving the handler.
struct Case {
    const char* name;
    void (*body)(); // what the callable does before it answers S_FALSE
    HRESULT expected;
};

TEST(ComHandler, InvokeAnswersWithTheCallablesResultOrTheExceptionsCode) {
    const Case cases[] = {
        {"returns", [] {}, S_FALSE},
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"another exception", [] { throw std::runtime_error("x"); }, E_UNEXPECTED},
        {"not an exception class", [] { throw 7; }, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // E_PENDING differs from the E_ABORT passed to Invoke, so the check below fails if the
        // callable never ran.
        HRESULT seen = E_PENDING;
        LPCWSTR text = nullptr;
        // The callable records its arguments before it calls body, so they are seen even in the
        // rows where body throws.
        auto handler = makeHandler<Handler>([&, body = c.body](HRESULT code, LPCWSTR json) {
            seen = code;
            text = json;
            body();
            return S_FALSE;
        });
        ASSERT_TRUE(handler);
        // The "returns" row passes the callable's S_FALSE through unchanged; std::bad_alloc
        // becomes E_OUTOFMEMORY, and any other thrown type, even the int 7, becomes E_UNEXPECTED.
        EXPECT_EQ(handler->Invoke(E_ABORT, L"{}"), c.expected);
        EXPECT_EQ(seen, E_ABORT);
        EXPECT_STREQ(text, L"{}");
    }
}

TEST(ComHandler, AnswersForItsInterfaceAndIUnknownOnly) {
    auto handler = makeHandler<Handler>([](HRESULT, LPCWSTR) noexcept { return S_OK; });
    ASSERT_TRUE(handler);
    void* object = nullptr;
    // A successful query hands out one more reference, which the Release two lines down gives back
    // so the count stays balanced.
    ASSERT_EQ(handler->QueryInterface(Handler::iid, &object), S_OK);
    EXPECT_EQ(object, handler.get());
    static_cast<IUnknown*>(object)->Release();
    ASSERT_EQ(handler->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(handler.get()));
    static_cast<IUnknown*>(object)->Release();
    // The out pointer starts non-null so that the check after the failing query proves it was
    // cleared.
    object = handler.get();
    EXPECT_EQ(handler->QueryInterface(ICoreWebView2ProcessFailedEventHandler::iid, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(handler->QueryInterface(Handler::iid, nullptr), E_POINTER);
}

TEST(ComHandler, TheLastReleaseDestroysTheCallable) {
    // The shared_ptr moves into the callable's capture, and watch expires only once that capture
    // has been destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    auto handler =
        makeHandler<Handler>([kept = std::move(alive)](HRESULT, LPCWSTR) noexcept { return S_OK; });
    ASSERT_TRUE(handler);
    // The handler starts with the one reference the returned pointer holds: AddRef makes 2,
    // Release brings it back to 1, and the callable must survive that release.
    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_FALSE(watch.expired());
    // Dropping the last reference must destroy the callable and with it the captured shared_ptr.
    handler.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace qp::test
