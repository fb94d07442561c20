#include "platform/startup_thread.h"

#include <windows.h>

#include <memory>

#include "platform/win32/text.h"

namespace platform {
namespace {

struct Start {
    std::wstring name;
    void (*entry)(void*);
    void* arg;
};

// The description call came with Windows 10; looked up so the program still starts on older
// systems, where the thread simply stays unnamed.
void describe_current_thread(const std::wstring& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set) set(GetCurrentThread(), name.c_str());
}

DWORD WINAPI thread_main(void* param) {
    std::unique_ptr<Start> start(static_cast<Start*>(param));
    // Named before the body runs, so that a failure report of the body can already name it.
    describe_current_thread(start->name);
    start->entry(start->arg);
    return 0;
}

}  // namespace

std::error_code start_thread(const std::string& name, std::size_t stack_bytes, void (*entry)(void*),
                             void* arg, NativeThread& out) {
    auto start = std::make_unique<Start>(Start{win32::to_utf16(name), entry, arg});
    // Without the flag the size would be the commit, and the reserve would come from the
    // executable's header.
    HANDLE handle = CreateThread(nullptr, stack_bytes, thread_main, start.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!handle) return {static_cast<int>(GetLastError()), std::system_category()};
    start.release();  // the thread owns it now
    out.handle = handle;
    return {};
}

void join_thread(NativeThread& thread) {
    if (!thread.handle) return;
    WaitForSingleObject(thread.handle, INFINITE);
    CloseHandle(thread.handle);
    thread.handle = nullptr;
}

}  // namespace platform
