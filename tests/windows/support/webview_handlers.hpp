// The host's handler kinds as test objects (TestHandler), for tests that call the stand-in
// runtime's COM interfaces themselves, each Invoke running the test's lambda.
#pragma once

#include "webview2/webview2_abi.hpp"
#include "tests/windows/support/com_handler.hpp"

namespace qp::test {

using EnvironmentHandler = TestHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                       HRESULT, ICoreWebView2Environment*>;
using ControllerHandler = TestHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      HRESULT, ICoreWebView2Controller*>;
using MessageHandler = TestHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebMessageReceivedEventArgs*>;
using PermissionHandler = TestHandler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2PermissionRequestedEventArgs*>;
using ResourceHandler = TestHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationHandler = TestHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NavigationCompletedEventArgs*>;
using AcceleratorHandler =
    TestHandler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using FailureHandler = TestHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                   ICoreWebView2ProcessFailedEventArgs*>;
using ExitHandler =
    TestHandler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                ICoreWebView2BrowserProcessExitedEventArgs*>;
using ScriptHandler = TestHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using AddScriptHandler =
    TestHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

} // namespace qp::test
