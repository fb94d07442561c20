#pragma once
// Turns a lambda into a reference-counted COM handler object, the shape of every event and
// completion handler of the web view. mingw-w64's WRL has ComPtr but no Callback<>.

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace shell::win32 {

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

// On x64 there is one calling convention, so Invoke's member-pointer type carries none.
template <typename Interface, typename... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> body) : iid_(iid), body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

private:
    ~Handler() = default;

    // Kept by value: the handler outlives the call that made it, and with it any temporary or
    // local the caller named the identifier by.
    const IID iid_;
    std::function<HRESULT(Args...)> body_;
    std::atomic<ULONG> references_{1};
};

// The caller owns the one reference the object starts with; the web view takes its own.
template <typename Interface, typename Body>
Microsoft::WRL::ComPtr<Interface> make_handler(const IID& iid, Body&& body) {
    Microsoft::WRL::ComPtr<Interface> handler;
    handler.Attach(new Handler<Interface>(iid, std::forward<Body>(body)));
    return handler;
}

}  // namespace shell::win32
