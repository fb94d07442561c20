// The shell on the system web view: the window from its definition, the web view in it, the app
// origin's requests, the page's calls. Every decision is the portable core's; this file only
// connects the system's events to it, as the GTK shell does.

#include "shell/app.h"

#include <windows.h>
// After windows.h, which these need.
#include <commctrl.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "WebView2.h"
#include "platform/win32/text.h"
#include "settings/context.h"
#include "shell/call_script.h"
#include "shell/dispatch.h"
#include "shell/navigation.h"
#include "shell/recovery.h"
#include "shell/scheme.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/window_options.h"

namespace shell {

namespace {

using Microsoft::WRL::ComPtr;
using platform::win32::to_utf16;
using platform::win32::to_utf8;
using win32::make_handler;

using SetupResult = platform::Expected<std::monostate, std::string>;

constexpr wchar_t WINDOW_CLASS[] = L"DorumiWindow";
constexpr wchar_t LOADER_NAME[] = L"WebView2Loader.dll";

// Work the web view's event handlers hand to the window procedure: the SDK supports no modal UI
// and no nested message loop inside its handlers, and a handler may run while the web view that
// called it is being let go.
constexpr UINT WM_OPEN_EXTERNALLY = WM_APP + 1;  // lParam: a std::string* the procedure takes over
constexpr UINT WM_RECREATE_WEB_VIEW = WM_APP + 2;

// "0x80070002: The system cannot find the file specified."
std::string hresult_text(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    // The system words a wrapped Win32 code under that code.
    unsigned long wording = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                                       : static_cast<unsigned long>(result);
    std::string message = platform::win32::system_message(wording);
    return message.empty() ? std::string(code) : std::string(code) + ": " + message;
}

SetupResult failed(const std::string& what, HRESULT result) {
    return platform::unexpected(what + ": " + hresult_text(result));
}

SetupResult last_error(const std::string& what) {
    return failed(what, HRESULT_FROM_WIN32(GetLastError()));
}

// Once the loop runs there is nobody to hand an error back to.
[[noreturn]] void stop_setup(const std::string& error) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// A function the module may lack; nothing then. Through void* because FARPROC's type fits none.
template <typename Function>
Function exported(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The type of the first parameter of a member function: an event's handler interface.
template <typename Method>
struct FirstArgument;
template <typename Class, typename First, typename... Rest>
struct FirstArgument<HRESULT (Class::*)(First, Rest...)> {
    using type = First;
};
template <typename Method>
using first_argument_t = typename FirstArgument<Method>::type;

// A string the web view allocated for us.
struct CoTaskFree {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskFree>;

std::string take_text(wchar_t* raw) {
    CoTaskText owned(raw);
    return owned ? to_utf8(owned.get()) : std::string();
}

// Per-monitor v2 where the system has it, else the older per-monitor mode: window sizes then hold
// in logical pixels on every display. Chosen here, never in the manifest.
void become_dpi_aware() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    auto set_context = exported<SetContext>(user32, "SetProcessDpiAwarenessContext");
    if (set_context && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;

    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    using SetAwareness = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
    auto set_awareness = exported<SetAwareness>(shcore, "SetProcessDpiAwareness");
    if (set_awareness) set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
}

UINT dpi_of(HWND window) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using GetDpi = UINT(WINAPI*)(HWND);
    auto get_dpi = exported<GetDpi>(user32, "GetDpiForWindow");
    UINT dpi = get_dpi ? get_dpi(window) : 0;
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a window whose client area is `width` x `height` logical pixels at `dpi`.
SIZE outer_size(DWORD style, DWORD ex_style, double width, double height, UINT dpi) {
    RECT rect{0, 0, MulDiv(static_cast<int>(width), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
              MulDiv(static_cast<int>(height), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    auto adjust = exported<Adjust>(user32, "AdjustWindowRectExForDpi");
    if (!adjust || !adjust(&rect, style, FALSE, ex_style, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The icon from its RGBA pixels: a 32-bit top-down colour image with alpha, and an empty mask.
platform::Expected<HICON, std::string> make_icon(const Image& image) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return platform::unexpected(std::string("the window icon is not an RGBA image of its stated size"));
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits) return platform::unexpected(std::string("cannot make the window icon's image"));
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(colour);
    if (mask) DeleteObject(mask);
    if (!icon) return platform::unexpected(std::string("cannot make the window icon"));
    return icon;
}

void open_in_browser(const std::string& address);

// The dialog's only link is the runtime's address; it opens while the dialog stays.
HRESULT CALLBACK runtime_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
    if (notification == TDN_HYPERLINK_CLICKED && lparam)
        open_in_browser(to_utf8(reinterpret_cast<const wchar_t*>(lparam)));
    return S_OK;
}

// Tells the user, in the program's own language, what is missing and where it comes from. The
// owner, if any, stays disabled until the dialog is dismissed.
void show_runtime_missing(HWND owner) {
    const std::wstring title = to_utf16("도르미");
    const std::wstring instruction = to_utf16("Microsoft Edge WebView2 런타임이 설치되어 있지 않습니다");
    const std::string explanation =
        "도르미는 화면을 그리는 데 Windows의 WebView2 런타임을 사용합니다. Microsoft에서 무료로 "
        "배포하는 'Evergreen WebView2 런타임'을 설치한 뒤 도르미를 다시 실행해 주세요.\n\n";
    const std::string address = "https://developer.microsoft.com/microsoft-edge/webview2/";

    // The task dialog lives in version 6 of the common controls, which the manifest asks for; it
    // is looked up so that a system without it still gets a plain message.
    HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    auto task_dialog = exported<TaskDialogFunction>(controls, "TaskDialogIndirect");
    if (task_dialog) {
        const std::wstring content =
            to_utf16(explanation + "<a href=\"" + address + "\">" + address + "</a>");
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_ENABLE_HYPERLINKS;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = TD_ERROR_ICON;
        config.pszMainInstruction = instruction.c_str();
        config.pszContent = content.c_str();
        config.pfCallback = runtime_dialog_event;
        int button = 0;
        if (SUCCEEDED(task_dialog(&config, &button, nullptr, nullptr))) return;
    }
    std::wstring text = instruction + L"\n\n" + to_utf16(explanation + address);
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

bool runtime_missing(HRESULT result) {
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

void open_in_browser(const std::string& address) {
    std::wstring wide = to_utf16(address);
    auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code <= 32)
        std::fprintf(stderr, "cannot open %s in the browser (%d)\n", address.c_str(), static_cast<int>(code));
}

class Application {
public:
    Application(AppBuilder builder, dorumi::ApplicationContext context)
        : context_(std::move(context)),
          dispatcher_(make_dispatcher(builder.invoke_key(), context_.access, builder.handler())),
          call_script_(shell::call_script(builder.invoke_key())) {}

    ~Application() {
        if (icon_) DestroyIcon(icon_);
    }

    // Everything up to the web view's environment; the rest arrives through its handlers.
    SetupResult setup();
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    SetupResult create_window(const dorumi::WindowDefinition& definition);
    SetupResult create_environment();
    SetupResult environment_created(HRESULT result, ICoreWebView2Environment* environment);
    SetupResult controller_created(HRESULT result, ICoreWebView2Controller* controller);
    SetupResult add_page_scripts(std::size_t next, HRESULT previous = S_OK);
    SetupResult fit_to_window();

    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT respond(ICoreWebView2WebResourceRequestedEventArgs* args,
                    ComPtr<ICoreWebView2WebResourceResponse>& response);
    HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void open_externally(const std::string& address);
    void move_focus();
    void recreate_web_view();

    // A completion's body, run only while the web view it was issued for is still the one being
    // set up: a web view whose browser process exited is closed and still completes, with an
    // error, what it had under way, while its successor is being made.
    template <typename Body>
    auto for_this_web_view(Body body) {
        return [this, issued = web_views_replaced_, body](auto... args) -> HRESULT {
            return issued == web_views_replaced_ ? body(args...) : S_OK;
        };
    }

    dorumi::ApplicationContext context_;
    Dispatcher dispatcher_;
    std::string call_script_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    bool closing_ = false;
    // The window's definition, in context_; set when the window is made.
    const dorumi::WindowDefinition* definition_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    unsigned web_views_replaced_ = 0;
    // The answer to a request when no other can be made, made with each environment.
    ComPtr<ICoreWebView2WebResourceResponse> error_response_;
    PageRecovery recovery_;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* app = reinterpret_cast<Application*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return app ? app->handle(window, message, wparam, lparam)
               : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Application::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            if (controller_) {
                if (auto fitted = fit_to_window(); !fitted)
                    std::fprintf(stderr, "%s\n", fitted.error().c_str());
            }
            return 0;
        case WM_GETMINMAXINFO:
            // Left to itself, the system keeps a window within about the screen's size, which
            // would take the page area below its defined size wherever the window is taller.
            if (definition_) {
                auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
                SIZE size = outer_size(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                                       definition_->width, definition_->height, dpi_of(window));
                if (limits->ptMaxTrackSize.x < size.cx) limits->ptMaxTrackSize.x = size.cx;
                if (limits->ptMaxTrackSize.y < size.cy) limits->ptMaxTrackSize.y = size.cy;
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        // Activation gives the focus to this window, not to the web view inside it, which would
        // leave the page without the keyboard until the user clicks into it.
        case WM_SETFOCUS:
            move_focus();
            return 0;
        case WM_MOVE:
            // The web view places its own pop-ups and tells assistive tools where it is.
            if (controller_) {
                if (HRESULT told = controller_->NotifyParentWindowPositionChanged(); FAILED(told))
                    std::fprintf(stderr, "cannot tell the web view where the window is: %s\n",
                                 hresult_text(told).c_str());
            }
            return 0;
        case WM_OPEN_EXTERNALLY: {
            std::unique_ptr<std::string> address(reinterpret_cast<std::string*>(lparam));
            if (address) open_in_browser(*address);
            return 0;
        }
        case WM_RECREATE_WEB_VIEW:
            recreate_web_view();
            return 0;
        case WM_CLOSE:
            // Set before DestroyWindow: the runtime may learn of the destruction before this
            // procedure does (from a subclass of its own on this window) and fail what is under way.
            closing_ = true;
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            closing_ = true;
            if (controller_) controller_->Close();
            controller_.Reset();
            web_view_.Reset();
            window_ = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

SetupResult Application::create_window(const dorumi::WindowDefinition& definition) {
    if (auto refusal = dorumi::window_refusal(definition, win32::WIN32_WINDOW_OPTIONS))
        return platform::unexpected(*refusal);
    auto fail = [&definition](const std::string& what) {
        return platform::unexpected("window \"" + definition.label + "\": " + what);
    };

    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto icon = make_icon(context_.default_window_icon);
    if (!icon) return fail(icon.error());
    icon_ = *icon;

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = icon_;
    window_class.hIconSm = icon_;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&window_class)) return fail(last_error("cannot register the window class").error());

    // No sizing border and no maximize box when the window keeps its size.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (definition.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    const DWORD ex_style = 0;
    std::wstring title = to_utf16(definition.title);
    HWND window = CreateWindowExW(ex_style, WINDOW_CLASS, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!window) return fail(last_error("cannot create the window").error());
    window_ = window;

    // Sized for the display it opens on, then centred in that display's work area.
    SIZE size = outer_size(style, ex_style, definition.width, definition.height, dpi_of(window));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    int x = work.left, y = work.top;
    if (definition.center) {
        x = work.left + (work.right - work.left - size.cx) / 2;
        // A window taller than the work area (a small screen at a high scale) runs off its bottom
        // edge rather than its top, where the caption that moves it would be out of reach.
        y = work.top + (work.bottom - work.top - size.cy) / 2;
        if (y < work.top) y = work.top;
    }
    // Before the window takes its size, which the limits it is asked for depend on.
    definition_ = &definition;
    SetWindowPos(window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);

    // Shown once its web view exists: without the web view's runtime no window appears.
    return std::monostate{};
}

SetupResult Application::create_environment() {
    // Only the program's own folder: no other folder on the search path can plant a loader.
    HMODULE loader = LoadLibraryExW(LOADER_NAME, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!loader) return last_error("cannot load WebView2Loader.dll from the program's folder");
    using CreateEnvironment =
        HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto create = exported<CreateEnvironment>(loader, "CreateCoreWebView2EnvironmentWithOptions");
    if (!create) return last_error("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");

    // The web view keeps its data in the user's local application data, in a folder named after
    // the identifier, which the shell makes.
    wchar_t* raw_base = nullptr;
    HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw_base);
    CoTaskText base(raw_base);
    if (FAILED(found)) return failed("cannot find the local application data folder", found);
    std::wstring data = std::wstring(base.get()) + L"\\" + to_utf16(context_.settings.identifier);
    if (!CreateDirectoryW(data.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return last_error("cannot create the folder " + to_utf8(data));

    auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        for_this_web_view([this](HRESULT result, ICoreWebView2Environment* environment) {
            if (auto ready = environment_created(result, environment); !ready) stop_setup(ready.error());
            return S_OK;
        }));
    HRESULT started = create(nullptr, data.c_str(), nullptr, done.Get());
    if (FAILED(started)) {
        if (auto ready = environment_created(started, nullptr); !ready) return ready;
    }
    return std::monostate{};
}

SetupResult Application::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
    // Whatever the result, a window that is gone wants no web view and no error.
    if (closing_) return std::monostate{};
    if (runtime_missing(result)) {
        // A window already on the screen (the web view is being made again) owns the dialog:
        // closed beside it, it would end the dialog's loop before the user has read it. A window
        // not yet shown is left out, as it would take the dialog's button off the taskbar.
        show_runtime_missing(IsWindowVisible(window_) ? window_ : nullptr);
        return failed("the system web view's runtime (Microsoft Edge WebView2) is not installed", result);
    }
    if (FAILED(result)) return failed("cannot create the web view's environment", result);
    if (!environment) return failed("cannot create the web view's environment", E_POINTER);
    environment_ = environment;
    // Made now, while it can be: a request must be answered even when no response can be made for it.
    error_response_.Reset();
    if (HRESULT made = environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"",
                                                               &error_response_);
        FAILED(made) || !error_response_)
        return failed("cannot prepare the app origin's error response", FAILED(made) ? made : E_POINTER);

    auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        for_this_web_view([this](HRESULT made, ICoreWebView2Controller* controller) {
            if (auto ready = controller_created(made, controller); !ready) stop_setup(ready.error());
            return S_OK;
        }));
    HRESULT started = environment_->CreateCoreWebView2Controller(window_, done.Get());
    if (FAILED(started)) return failed("cannot create the web view", started);
    return std::monostate{};
}

SetupResult Application::fit_to_window() {
    RECT client{};
    GetClientRect(window_, &client);
    HRESULT result = controller_->put_Bounds(client);
    if (FAILED(result)) return failed("cannot fit the web view to the window", result);
    return std::monostate{};
}

SetupResult Application::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    // The user closed the window while the web view was being made. The runtime then fails the
    // creation with E_ABORT from inside DestroyWindow, which is no error of set-up.
    if (closing_) {
        if (controller) controller->Close();
        return std::monostate{};
    }
    if (FAILED(result)) return failed("cannot create the web view", result);
    if (!controller) return failed("cannot create the web view", E_POINTER);
    controller_ = controller;
    if (auto fitted = fit_to_window(); !fitted) return fitted;
    // A web view made again after its browser process ended finds the window already shown.
    if (definition_->visible && !IsWindowVisible(window_)) {
        ShowWindow(window_, definition_->focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
    }
    // Shown with focus, the window is the active one; the page takes the keyboard from it.
    if (GetActiveWindow() == window_) move_focus();
    if (HRESULT got = controller_->get_CoreWebView2(&web_view_); FAILED(got) || !web_view_)
        return failed("cannot reach the web view", FAILED(got) ? got : E_POINTER);

    // Zoom by keyboard and by pinch as the definition says (off), DevTools off; every other
    // setting keeps the web view's default.
    const BOOL zoom = definition_->zoom_hotkeys_enabled ? TRUE : FALSE;
    ComPtr<ICoreWebView2Settings> settings;
    if (HRESULT got = web_view_->get_Settings(&settings); FAILED(got) || !settings)
        return failed("cannot reach the web view's settings", FAILED(got) ? got : E_POINTER);
    if (HRESULT set = settings->put_IsZoomControlEnabled(zoom); FAILED(set))
        return failed("cannot set the web view's zoom control", set);
    // DevTools would show the run key and let anyone call every command; the definition can only
    // leave them unset, which is off.
    if (HRESULT set = settings->put_AreDevToolsEnabled(FALSE); FAILED(set))
        return failed("cannot turn the web view's DevTools off", set);
    // Pinch zoom has a switch of its own only in later runtimes; an earlier one has none to turn.
    ComPtr<ICoreWebView2Settings5> pinch;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                           reinterpret_cast<void**>(pinch.GetAddressOf()))) &&
        pinch) {
        if (HRESULT set = pinch->put_IsPinchZoomEnabled(zoom); FAILED(set))
            return failed("cannot set the web view's pinch zoom", set);
    }

    // The handlers live as long as the web view; nothing removes them before it goes.
    auto listen = [this](auto add, const IID& iid, auto body, const char* what) -> SetupResult {
        using HandlerInterface = std::remove_pointer_t<first_argument_t<decltype(add)>>;
        EventRegistrationToken token{};
        HRESULT added = (web_view_.Get()->*add)(make_handler<HandlerInterface>(iid, body).Get(), &token);
        if (FAILED(added)) return failed(what, added);
        return std::monostate{};
    };
    // The older filter sees only the documents' own requests: a worker's would go on to the
    // network. A runtime that has the newer one takes every source.
    std::wstring filter = to_utf16(std::string(APP_HTTP_ORIGIN) + "/*");
    ComPtr<ICoreWebView2_22> by_source;
    if (FAILED(web_view_->QueryInterface(IID_ICoreWebView2_22,
                                         reinterpret_cast<void**>(by_source.GetAddressOf()))))
        by_source.Reset();
    HRESULT filtered = by_source ? by_source->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                       filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                                 : web_view_->AddWebResourceRequestedFilter(
                                       filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(filtered)) return failed("cannot serve the app origin", filtered);
    if (auto listening = listen(
            &ICoreWebView2::add_WebMessageReceived, IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return receive(args); },
            "cannot register the page's message handler");
        !listening)
        return listening;
    if (auto listening = listen(
            &ICoreWebView2::add_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); },
            "cannot serve the app origin");
        !listening)
        return listening;
    if (auto listening = listen(
            &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return navigation_starting(args);
            },
            "cannot watch the web view's navigation");
        !listening)
        return listening;
    if (auto listening = listen(
            &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                return new_window_requested(args);
            },
            "cannot watch the web view's new-window requests");
        !listening)
        return listening;
    if (auto listening = listen(
            &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                return process_failed(args);
            },
            "cannot watch the web view's processes");
        !listening)
        return listening;

    return add_page_scripts(0);
}

// The call script first, so the bridge finds its internals; each added only after the web view has
// taken the one before, and the page loaded only after both, so they run before its own.
SetupResult Application::add_page_scripts(std::size_t next, HRESULT previous) {
    // Before the result: a web view closed with the window fails what was still on its way.
    if (closing_) return std::monostate{};
    if (FAILED(previous)) return failed("cannot add a page-start script", previous);
    const std::size_t count = 1 + context_.page_start_scripts.size();
    if (next == count) {
        std::string address = app_address(definition_->url.text, APP_HTTP_ORIGIN);
        HRESULT navigated = web_view_->Navigate(to_utf16(address).c_str());
        if (FAILED(navigated)) return failed("cannot load " + address, navigated);
        return std::monostate{};
    }
    const std::string& script = next == 0 ? call_script_ : context_.page_start_scripts[next - 1];
    std::wstring wide = to_utf16(script);
    HRESULT added = web_view_->AddScriptToExecuteOnDocumentCreated(
        wide.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                          for_this_web_view([this, next](HRESULT result, LPCWSTR) {
                              if (auto ready = add_page_scripts(next + 1, result); !ready)
                                  stop_setup(ready.error());
                              return S_OK;
                          }))
                          .Get());
    if (FAILED(added)) return failed("cannot add a page-start script", added);
    return std::monostate{};
}

// The app origin's host name resolves to this machine, so a request left without a response would
// go on to whatever listens there, which would then serve pages in the app's name: every request
// the filter hands over is answered here, if need be with an error.
HRESULT Application::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!args) return E_INVALIDARG;
    // A window that is going serves no page, but still leaves no request to the network.
    if (closing_) return error_response_ ? args->put_Response(error_response_.Get()) : S_OK;
    if (!environment_ || !error_response_) return E_INVALIDARG;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT made = respond(args, response);
    if (FAILED(made) || !response) {
        std::fprintf(stderr, "cannot answer a request for the app origin: %s\n",
                     hresult_text(FAILED(made) ? made : E_POINTER).c_str());
        response = error_response_;
    }
    return args->put_Response(response.Get());
}

HRESULT Application::respond(ICoreWebView2WebResourceRequestedEventArgs* args,
                             ComPtr<ICoreWebView2WebResourceResponse>& response) {
    auto status = [this, &response](int code, const wchar_t* reason) {
        return environment_->CreateWebResourceResponse(nullptr, code, reason, L"", &response);
    };
    ComPtr<ICoreWebView2WebResourceRequest> request;
    wchar_t* raw_uri = nullptr;
    if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(&raw_uri)))
        return status(500, L"Internal Server Error");
    std::string address = take_text(raw_uri);

    std::optional<SchemeResponse> found;
    if (context_.assets && is_app_address(address, APP_HTTP_ORIGIN))
        found = serve_app_request(*context_.assets, app_request_path(address, APP_HTTP_ORIGIN));
    if (!found) return status(404, L"Not Found");

    ComPtr<IStream> body;
    body.Attach(SHCreateMemStream(found->body.data(), static_cast<UINT>(found->body.size())));
    if (!body) return status(500, L"Internal Server Error");
    std::wstring headers = to_utf16("Content-Type: " + found->content_type);
    return environment_->CreateWebResourceResponse(body.Get(), 200, L"OK", headers.c_str(), &response);
}

HRESULT Application::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // No command runs for a window that is going.
    if (closing_ || !args || !web_view_) return S_OK;
    // Only our own pages may call; the run key is checked after this by the dispatcher.
    wchar_t* raw_source = nullptr;
    if (FAILED(args->get_Source(&raw_source))) return S_OK;
    if (!is_app_address(take_text(raw_source), APP_HTTP_ORIGIN)) return S_OK;
    // The call script posts one JSON text; anything else is not a call.
    wchar_t* raw_message = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw_message))) return S_OK;
    std::string message = take_text(raw_message);

    ComPtr<ICoreWebView2> web_view = web_view_;
    dispatcher_.dispatch(message, [web_view](std::uint32_t callback, const std::string& json) {
        std::wstring script = to_utf16(answer_script(callback, json));
        HRESULT evaluated = web_view->ExecuteScript(script.c_str(), nullptr);
        if (FAILED(evaluated))
            std::fprintf(stderr, "cannot answer the page: %s\n", hresult_text(evaluated).c_str());
    });
    return S_OK;
}

HRESULT Application::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    if (!args) return E_INVALIDARG;
    if (closing_) return args->put_Cancel(TRUE);
    wchar_t* raw_uri = nullptr;
    if (HRESULT got = args->get_Uri(&raw_uri); FAILED(got)) return args->put_Cancel(TRUE);
    std::string address = take_text(raw_uri);
    BOOL user = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;

    switch (decide_navigation(address, user != FALSE, false, APP_HTTP_ORIGIN)) {
        case Navigation::stay:
            return S_OK;
        case Navigation::open_externally:
            args->put_Cancel(TRUE);
            open_externally(address);
            return S_OK;
        case Navigation::ignore:
            return args->put_Cancel(TRUE);
    }
    return args->put_Cancel(TRUE);
}

HRESULT Application::new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (!args) return E_INVALIDARG;
    // Marked handled before anything else: the web view must never open a second view.
    HRESULT handled = args->put_Handled(TRUE);
    if (closing_) return handled;
    wchar_t* raw_uri = nullptr;
    if (FAILED(args->get_Uri(&raw_uri))) return handled;
    std::string address = take_text(raw_uri);
    BOOL user = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
    if (decide_navigation(address, user != FALSE, true, APP_HTTP_ORIGIN) == Navigation::open_externally)
        open_externally(address);
    return handled;
}

// Opening can show a dialog (an address with no program for it) and pumps messages, so it waits
// until the handler has returned to the web view.
void Application::open_externally(const std::string& address) {
    if (!window_) return;
    auto owned = std::make_unique<std::string>(address);
    if (PostMessageW(window_, WM_OPEN_EXTERNALLY, 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
    else
        std::fprintf(stderr, "cannot open %s in the browser: %s\n", address.c_str(),
                     hresult_text(HRESULT_FROM_WIN32(GetLastError())).c_str());
}

void Application::move_focus() {
    if (!controller_) return;
    if (HRESULT moved = controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); FAILED(moved))
        std::fprintf(stderr, "cannot give the page the keyboard: %s\n", hresult_text(moved).c_str());
}

HRESULT Application::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    if (closing_ || !args) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (HRESULT got = args->get_ProcessFailedKind(&kind); FAILED(got)) return got;
    const auto now = PageRecovery::Clock::now();
    const char* ending = nullptr;
    Recovery recovery{};
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            ending = "the web view's browser process exited";
            recovery = recovery_.on_exit(now);
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            ending = "the page's render process exited";
            recovery = recovery_.on_exit(now);
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Raised again every few seconds until the page answers once more.
            recovery = recovery_.on_unresponsive(now);
            break;
        default:
            // Frames, the GPU and helper processes: the runtime brings those back itself.
            return S_OK;
    }
    if (recovery == Recovery::leave_alone) return S_OK;
    if (recovery == Recovery::give_up) stop_setup(page_recovery_failure_text(ending));

    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // The runtime has closed this web view, which answers nothing any more; a new one is made
        // once this handler has returned to it.
        controller_.Reset();
        web_view_.Reset();
        ++web_views_replaced_;
        if (!PostMessageW(window_, WM_RECREATE_WEB_VIEW, 0, 0))
            stop_setup(last_error("cannot make the web view again").error());
        return S_OK;
    }
    if (!web_view_) return S_OK;
    if (HRESULT reloaded = web_view_->Reload(); FAILED(reloaded))
        stop_setup(failed("cannot reload the page", reloaded).error());
    return S_OK;
}

// In the same window, with everything the first one had: the environment, the controller, and
// through them the scripts, the filter and the handlers.
void Application::recreate_web_view() {
    if (closing_) return;
    environment_.Reset();
    if (auto started = create_environment(); !started) stop_setup(started.error());
}

SetupResult Application::setup() {
    const dorumi::WindowDefinition* main_window = nullptr;
    for (const dorumi::WindowDefinition& definition : context_.settings.windows) {
        if (!definition.create) continue;
        // The web view fills one window; a second definition would need a second web view.
        if (main_window)
            return platform::unexpected("window \"" + definition.label + "\": only one window is supported");
        main_window = &definition;
    }
    if (!main_window) {
        PostQuitMessage(0);
        return std::monostate{};
    }
    if (auto made = create_window(*main_window); !made) return made;
    return create_environment();
}

}  // namespace

RunResult build_and_run(AppBuilder builder, dorumi::ApplicationContext context) {
    // The web view's objects belong to a single-threaded apartment on the UI thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return platform::unexpected("cannot start COM: " + hresult_text(com));
    become_dpi_aware();

    auto application = std::make_unique<Application>(std::move(builder), std::move(context));
    if (auto ready = application->setup(); !ready) stop_setup(ready.error());

    MSG message{};
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The window has closed: the loop ends the process, nothing returns to the caller.
    int code = got == -1 ? 101 : static_cast<int>(message.wParam);
    application.reset();
    CoUninitialize();
    std::exit(code);
}

}  // namespace shell
