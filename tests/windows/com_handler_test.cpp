// The handler objects the Windows shell hands the web view: what they answer to QueryInterface.

#include "shell/win32/com_handler.h"

#include <gtest/gtest.h>

#include <memory>

#include "WebView2.h"

namespace {

using Microsoft::WRL::ComPtr;
using shell::win32::make_handler;
using Completed = ICoreWebView2ExecuteScriptCompletedHandler;

HRESULT ask(Completed* handler, REFIID iid) {
    ComPtr<IUnknown> answered;
    HRESULT result = handler->QueryInterface(iid, reinterpret_cast<void**>(answered.GetAddressOf()));
    EXPECT_EQ(SUCCEEDED(result), answered != nullptr);
    return result;
}

TEST(Win32Handler, AnswersItsOwnInterfaceAndIUnknownOnly) {
    auto handler = make_handler<Completed>(IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                           [](HRESULT, LPCWSTR) { return S_OK; });
    const struct {
        const IID& asked;
        HRESULT expected;
    } cases[] = {
        {IID_IUnknown, S_OK},
        {IID_ICoreWebView2ExecuteScriptCompletedHandler, S_OK},
        {IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, E_NOINTERFACE},
        {IID_IDispatch, E_NOINTERFACE},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(handler.Get(), c.asked), c.expected);
}

// A handler lives on in the web view after the call that made it has returned: the identifier
// it was made with may have been a local of that call.
TEST(Win32Handler, KeepsItsIdentifierWhenTheCallersCopyChangesOrGoes) {
    auto named = std::make_unique<IID>(IID_ICoreWebView2ExecuteScriptCompletedHandler);
    auto handler = make_handler<Completed>(*named, [](HRESULT, LPCWSTR) { return S_OK; });
    *named = IID_IDispatch;
    EXPECT_EQ(ask(handler.Get(), IID_ICoreWebView2ExecuteScriptCompletedHandler), S_OK);
    EXPECT_EQ(ask(handler.Get(), IID_IDispatch), E_NOINTERFACE);
    named.reset();
    EXPECT_EQ(ask(handler.Get(), IID_ICoreWebView2ExecuteScriptCompletedHandler), S_OK);
}

}  // namespace
