// A stand-in for the system web view's loader DLL, for testing the Windows shell under Wine, where
// no web view runtime can be installed. Placed beside the program as WebView2Loader.dll, it hands
// the shell an environment, a controller, a web view and its settings that record every call in
// stand-in.log (JSON lines) beside this DLL. Once the shell navigates, it plays the steps of
// stand-in-steps.json (beside it too): resource requests, page messages, navigations and
// new-window requests, each raised through the handlers the shell registered, with what the
// shell answered recorded; documents' starts, with the scripts that run in them; failures of the
// web view's processes, with the SDK's consequences; and what the user does to the window around
// it (another program taking the keyboard, a drag). Each controller has a child window that takes
// the keys once the shell moves the focus into it, and the program's ShellExecuteW is watched
// rather than carried out.
//
// It plays a runtime that has every later version of the web view's interface that the SDK
// describes, or, with DORUMI_STAND_IN_RUNTIME=oldest, one of the first release, which has none;
// or, with the step {"runtime": "missing"}, no runtime at all: from the start, or with "count": N
// from the Nth time the shell asks for an environment, as when the runtime is removed while the
// program runs.
//
// The objects are written against the SDK's C view of its interfaces (CINTERFACE): every table
// starts out filled with a per-slot stub that records the call and answers E_NOTIMPL, and only
// the methods the shell is meant to use are then set. A stub takes one pointer and returns an
// HRESULT, whatever the slot's signature: on x86-64 Windows there is one calling convention
// (__stdcall is ignored), the first four arguments travel in registers, the caller reserves their
// stack space and removes its own arguments, and the result comes back in RAX. A callee that reads
// only `This` and returns an integer is therefore sound for every slot that returns an HRESULT,
// which in these interfaces is every slot but AddRef and Release.
//
// Like the real web view, it calls the shell's handlers on the UI thread and never from inside
// the call that handed them over: completion handlers run from a thread timer after the call has
// returned, or, with a step {"completions": "posted"}, from a message posted to a window of its own.

#define CINTERFACE
#include <WebView2.h>
#include <objbase.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// --- Text at the system boundary -----------------------------------------------------------------

std::string utf8(const wchar_t* text) {
    if (text == nullptr) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

json text_or_null(const wchar_t* text) {
    return text == nullptr ? json(nullptr) : json(utf8(text));
}

// Out-strings belong to the caller, who frees them with CoTaskMemFree.
HRESULT give(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

std::string hex_bytes(const std::vector<unsigned char>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string guid_text(REFIID iid) {
    wchar_t text[40] = {};
    StringFromGUID2(iid, text, 40);
    return utf8(text);
}

// --- The record ------------------------------------------------------------------------------------

fs::path own_folder() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_folder), &self);
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

// How often each event has been recorded, for the steps that wait for one.
std::map<std::string, int>& event_counts() {
    static std::map<std::string, int> counts;
    return counts;
}

// One line per event, written at once, so that a run that hangs or crashes still leaves
// everything up to that point.
void record(json entry) {
    static int sequence = 0;
    entry["seq"] = ++sequence;
    ++event_counts()[entry.value("event", std::string())];
    entry["thread"] = GetCurrentThreadId();
    std::ofstream(own_folder() / "stand-in.log", std::ios::app | std::ios::binary)
        << entry.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
}

// --- Later, on this thread -------------------------------------------------------------------------

std::map<UINT_PTR, std::function<void()>>& pending() {
    static std::map<UINT_PTR, std::function<void()>> tasks;
    return tasks;
}

void CALLBACK run_pending(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto found = pending().find(id);
    if (found == pending().end()) return;
    std::function<void()> task = std::move(found->second);
    pending().erase(found);
    task();
}

// Thread timers are dispatched by the shell's own message loop, so the task runs on the thread
// that called, after the current call has returned to the shell.
void later(std::function<void()> task, UINT delay_ms = USER_TIMER_MINIMUM) {
    const UINT_PTR id = SetTimer(nullptr, 0, delay_ms, run_pending);
    if (id == 0) {
        record({{"event", "timer_failed"}, {"error", GetLastError()}});
        return;
    }
    pending()[id] = std::move(task);
}

const std::vector<json>& the_steps();

// Completions as posted messages, as a runtime may deliver them: ahead of every timer and of the
// loop's end, so that one posted after the window's close still reaches the shell.
bool posted_completions() {
    static const bool posted = [] {
        for (const json& step : the_steps()) {
            if (step.is_object() && step.value("completions", json()) == "posted") return true;
        }
        return false;
    }();
    return posted;
}

constexpr UINT WM_STAND_IN_TASK = WM_APP;  // lParam: a std::function<void()>* the window takes over

LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_STAND_IN_TASK) return DefWindowProcW(window, message, wparam, lparam);
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
}

// The stand-in's own window classes, registered in the module of the program that loaded it.
ATOM register_window_class(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = name;
    return RegisterClassExW(&window_class);
}

// A message-only window of the UI thread, served by the shell's own loop.
HWND task_window() {
    static const HWND window = [] {
        register_window_class(L"DorumiStandInTasks", task_procedure);
        return CreateWindowExW(0, L"DorumiStandInTasks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

// A completion handler's call, after the current call has returned. Posted, it comes at once,
// in the order of the calls.
void complete(std::function<void()> task, UINT delay_ms = USER_TIMER_MINIMUM) {
    if (!posted_completions()) {
        later(std::move(task), delay_ms);
        return;
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    if (PostMessageW(task_window(), WM_STAND_IN_TASK, 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
    else
        record({{"event", "post_failed"}, {"error", GetLastError()}});
}

// The window a step closed during set-up, to tell which completions arrive after it has gone.
HWND closed_window = nullptr;

bool window_gone() {
    return closed_window != nullptr && !IsWindow(closed_window);
}

// A step {"close_window": MOMENT}, with "count": N (1 by default), closes the shell's window the
// Nth time the shell reaches that moment of set-up: "while_creating_environment", "while_creating"
// (the controller) or "while_adding_scripts". It is played there, wherever it stands in the steps.
bool closes_at_moment(const json& step) {
    return step.is_object() && step.contains("close_window") && step["close_window"].is_string();
}

// The step of those that fit that is played the Nth time the run reaches their moment: the one
// whose "count" is N, 1 by default.
const json* step_for(int count, const std::function<bool(const json&)>& fits) {
    for (const json& step : the_steps()) {
        if (step.is_object() && fits(step) && step.value("count", 1) == count) return &step;
    }
    return nullptr;
}

const json* close_step(const std::string& moment) {
    static std::map<std::string, int> reached;
    return step_for(++reached[moment], [&moment](const json& step) {
        return closes_at_moment(step) && step["close_window"] == moment;
    });
}

// As the user's click would, the close comes as a posted message.
void close_at(const std::string& moment, HWND window) {
    closed_window = window;
    record({{"event", "close_window_" + moment},
            {"window_found", window != nullptr},
            {"window_visible", IsWindowVisible(window) != FALSE}});
    PostMessageW(window, WM_CLOSE, 0, 0);
}

// --- COM objects over the C tables -------------------------------------------------------------------

// A reference to an interface of the shell's (a handler, a stream, a response).
template <typename Face>
class Held {
public:
    Held() = default;
    explicit Held(Face* face) : face_(face) {
        if (face_ != nullptr) face_->lpVtbl->AddRef(face_);
    }
    Held(const Held& other) : Held(other.face_) {}
    Held& operator=(Held other) {
        std::swap(face_, other.face_);
        return *this;
    }
    ~Held() {
        if (face_ != nullptr) face_->lpVtbl->Release(face_);
    }
    Face* get() const { return face_; }
    explicit operator bool() const { return face_ != nullptr; }

private:
    Face* face_ = nullptr;
};

// Each object is a standard-layout struct whose first member is its interface (a pointer to its
// table), so an interface pointer and the object's address are the same. COM_OBJECT opens it with
// that interface and the object's reference count, and gives the interface's name (for the record)
// and identifier (for QueryInterface), both spelled from the one interface name.
#define COM_OBJECT(Face)                          \
    static constexpr const char* NAME = #Face;    \
    static constexpr const IID& IID = IID_##Face; \
    Face face;                                    \
    LONG refs = 1

template <typename Object>
Object* self_of(void* face) {
    return reinterpret_cast<Object*>(face);
}

template <typename Object, std::size_t Slot>
HRESULT STDMETHODCALLTYPE not_implemented(void*) {
    record({{"event", "not_implemented"}, {"interface", Object::NAME}, {"slot", Slot}});
    return E_NOTIMPL;
}

template <typename Object>
using FaceOf = decltype(Object::face);
template <typename Object>
using TableOf = std::remove_cv_t<std::remove_pointer_t<decltype(FaceOf<Object>::lpVtbl)>>;

// The later versions of an object's interface, each the one before with methods added at the end
// of its table: an object that has them answers every version with one table, sized for the last.
// By default an object has none.
template <typename Object>
struct Versions {
    using Table = TableOf<Object>;
    static bool answers(REFIID) { return false; }
    static void set_methods(Table&) {}
};

template <typename Object, typename Face>
HRESULT STDMETHODCALLTYPE query_interface(Face* face, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Object::IID) || Versions<Object>::answers(iid)) {
        face->lpVtbl->AddRef(face);
        *out = face;
        return S_OK;
    }
    *out = nullptr;
    record({{"event", "no_interface"}, {"interface", Object::NAME}, {"asked", guid_text(iid)}});
    return E_NOINTERFACE;
}

template <typename Object, typename Face>
ULONG STDMETHODCALLTYPE add_ref(Face* face) {
    return static_cast<ULONG>(InterlockedIncrement(&self_of<Object>(face)->refs));
}

template <typename Object, typename Face>
ULONG STDMETHODCALLTYPE release(Face* face) {
    const LONG left = InterlockedDecrement(&self_of<Object>(face)->refs);
    if (left == 0) delete self_of<Object>(face);
    return static_cast<ULONG>(left);
}

template <typename Object, typename Table, std::size_t... Slot>
void fill_with_stubs(Table& table, std::index_sequence<Slot...>) {
    void* const stubs[] = {reinterpret_cast<void*>(&not_implemented<Object, Slot>)...};
    static_assert(sizeof stubs == sizeof(Table));
    std::memcpy(&table, stubs, sizeof table);
}

// The methods an object answers, one specialization each; every other slot keeps its stub.
template <typename Object>
void set_methods(TableOf<Object>& table);

// An object's one table: stubs, IUnknown in place, then its methods, then those of its later
// versions.
template <typename Object>
TableOf<Object>* table_of() {
    using Table = TableOf<Object>;
    using Latest = typename Versions<Object>::Table;
    using Face = FaceOf<Object>;
    static Latest table = [] {
        Latest latest;
        fill_with_stubs<Object>(latest, std::make_index_sequence<sizeof(Latest) / sizeof(void*)>{});
        // The first version's part, which every later table begins with.
        Table t;
        std::memcpy(&t, &latest, sizeof t);
        t.QueryInterface = &query_interface<Object, Face>;
        t.AddRef = &add_ref<Object, Face>;
        t.Release = &release<Object, Face>;
        set_methods<Object>(t);
        std::memcpy(&latest, &t, sizeof t);
        Versions<Object>::set_methods(latest);
        return latest;
    }();
    return reinterpret_cast<Table*>(&table);
}

// The interface of a fresh object with one reference, the caller's.
template <typename Object>
Object* make() {
    auto* object = new Object();
    object->face.lpVtbl = table_of<Object>();
    return object;
}

// Out-interfaces carry a reference of their own, which the caller releases.
template <typename Face>
HRESULT give_face(Face* face, Face** out) {
    if (out == nullptr) return E_POINTER;
    face->lpVtbl->AddRef(face);
    *out = face;
    return S_OK;
}

// Hands a fresh object to a completion handler once the current call has returned, and drops the
// reference it was made with.
template <typename Handler, typename Object>
void complete_later(Handler* handler, Object* object, const char* event) {
    Held<Handler> held(handler);
    complete([held, object, event] {
        record({{"event", event}, {"window_gone", window_gone()}});
        held.get()->lpVtbl->Invoke(held.get(), S_OK, &object->face);
        object->face.lpVtbl->Release(&object->face);
    });
}

// --- Fields as methods -------------------------------------------------------------------------------

// Most methods read or set one field of their object, named by a member pointer.
template <typename Pointer>
struct MemberPointer;
template <typename Owner, typename Type>
struct MemberPointer<Type Owner::*> {
    using Object = Owner;
    using Value = Type;
};
template <auto Member>
using ObjectOf = typename MemberPointer<decltype(Member)>::Object;
template <auto Member>
using ValueOf = typename MemberPointer<decltype(Member)>::Value;

template <auto Member>
HRESULT STDMETHODCALLTYPE get_field(FaceOf<ObjectOf<Member>>* face, ValueOf<Member>* out) {
    if (out == nullptr) return E_POINTER;
    *out = self_of<ObjectOf<Member>>(face)->*Member;
    return S_OK;
}

template <auto Member>
HRESULT STDMETHODCALLTYPE get_text(FaceOf<ObjectOf<Member>>* face, LPWSTR* out) {
    return give(self_of<ObjectOf<Member>>(face)->*Member, out);
}

template <auto Member>
HRESULT STDMETHODCALLTYPE put_field(FaceOf<ObjectOf<Member>>* face, ValueOf<Member> value) {
    self_of<ObjectOf<Member>>(face)->*Member = value;
    return S_OK;
}

// A property that never changes here.
template <typename Object, auto Value>
HRESULT STDMETHODCALLTYPE get_constant(FaceOf<Object>*, decltype(Value)* out) {
    if (out == nullptr) return E_POINTER;
    *out = Value;
    return S_OK;
}

// What a closed controller and its web view answer to nearly every call, the SDK says.
constexpr HRESULT INVALID_STATE = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

bool refused_as_closed(bool closed, const char* method) {
    if (closed) record({{"event", "called_when_closed"}, {"method", method}});
    return closed;
}

// --- Settings -------------------------------------------------------------------------------------

// The SDK's defaults, all on.
struct Settings {
    COM_OBJECT(ICoreWebView2Settings);
    BOOL zoom_control = TRUE;
    BOOL dev_tools = TRUE;
    BOOL pinch_zoom = TRUE;
};

// Each switch the shell turns is recorded under its method's name.
template <auto Member, const char* Name, typename Face>
HRESULT STDMETHODCALLTYPE settings_put(Face* face, BOOL enabled) {
    record({{"event", Name}, {"enabled", enabled != FALSE}});
    self_of<Settings>(face)->*Member = enabled;
    return S_OK;
}

constexpr char PUT_ZOOM[] = "put_IsZoomControlEnabled";
constexpr char PUT_DEV_TOOLS[] = "put_AreDevToolsEnabled";
constexpr char PUT_PINCH_ZOOM[] = "put_IsPinchZoomEnabled";

template <>
void set_methods<Settings>(ICoreWebView2SettingsVtbl& t) {
    t.get_IsZoomControlEnabled = get_field<&Settings::zoom_control>;
    t.put_IsZoomControlEnabled = settings_put<&Settings::zoom_control, PUT_ZOOM>;
    t.get_AreDevToolsEnabled = get_field<&Settings::dev_tools>;
    t.put_AreDevToolsEnabled = settings_put<&Settings::dev_tools, PUT_DEV_TOOLS>;
}

bool oldest_runtime();

// The current runtime's settings go on to a fifth version, whose pinch zoom has a switch of its
// own; the first release's have none of them.
template <>
struct Versions<Settings> {
    using Table = ICoreWebView2Settings5Vtbl;
    static bool answers(REFIID iid) {
        if (oldest_runtime()) return false;
        for (const IID* version : {&IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                                   &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5}) {
            if (IsEqualIID(iid, *version)) return true;
        }
        return false;
    }
    static void set_methods(Table& t) {
        t.put_IsPinchZoomEnabled = settings_put<&Settings::pinch_zoom, PUT_PINCH_ZOOM>;
    }
};

// --- Resource requests and responses ----------------------------------------------------------------

struct Request {
    COM_OBJECT(ICoreWebView2WebResourceRequest);
    std::wstring uri;
    bool unreadable = false;
};

// The runtime's own strings can fail to be made, the address's among them.
HRESULT STDMETHODCALLTYPE request_get_uri(ICoreWebView2WebResourceRequest* face, LPWSTR* uri) {
    if (self_of<Request>(face)->unreadable) return E_OUTOFMEMORY;
    return get_text<&Request::uri>(face, uri);
}

HRESULT STDMETHODCALLTYPE request_get_method(ICoreWebView2WebResourceRequest*, LPWSTR* method) {
    return give(L"GET", method);
}

template <>
void set_methods<Request>(ICoreWebView2WebResourceRequestVtbl& t) {
    t.get_Uri = request_get_uri;
    t.get_Method = request_get_method;
}

// Made by the environment for the shell; read back here once the shell has handed it over.
struct Response {
    COM_OBJECT(ICoreWebView2WebResourceResponse);
    Held<IStream> content;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
};

template <>
void set_methods<Response>(ICoreWebView2WebResourceResponseVtbl& t) {
    t.get_StatusCode = get_field<&Response::status>;
    t.get_ReasonPhrase = get_text<&Response::reason>;
}

// The stream is read from where the shell left it, as the web view would.
json read_response(ICoreWebView2WebResourceResponse* given) {
    if (given == nullptr) return {{"response", nullptr}};
    if (given->lpVtbl != table_of<Response>()) return {{"response", "not made by the environment"}};
    const Response* response = self_of<Response>(given);
    json out{{"status", response->status},
             {"reason", utf8(response->reason.c_str())},
             {"headers", utf8(response->headers.c_str())}};
    if (!response->content) {
        out["body"] = nullptr;
        return out;
    }
    std::vector<unsigned char> body;
    unsigned char chunk[4096];
    for (;;) {
        ULONG read = 0;
        const HRESULT result =
            response->content.get()->lpVtbl->Read(response->content.get(), chunk, sizeof chunk, &read);
        body.insert(body.end(), chunk, chunk + read);
        if (FAILED(result)) {
            out["read_error"] = static_cast<unsigned long>(result);
            break;
        }
        if (read == 0 || result == S_FALSE) break;
    }
    out["body_hex"] = hex_bytes(body);
    return out;
}

struct ResourceArgs {
    COM_OBJECT(ICoreWebView2WebResourceRequestedEventArgs);
    Held<ICoreWebView2WebResourceRequest> request;
    Held<ICoreWebView2WebResourceResponse> response;
    bool response_put = false;
};

HRESULT STDMETHODCALLTYPE resource_get_request(ICoreWebView2WebResourceRequestedEventArgs* face,
                                               ICoreWebView2WebResourceRequest** request) {
    return give_face(self_of<ResourceArgs>(face)->request.get(), request);
}

HRESULT STDMETHODCALLTYPE resource_put_response(ICoreWebView2WebResourceRequestedEventArgs* face,
                                                ICoreWebView2WebResourceResponse* response) {
    auto* args = self_of<ResourceArgs>(face);
    args->response = Held<ICoreWebView2WebResourceResponse>(response);
    args->response_put = true;
    return S_OK;
}

template <>
void set_methods<ResourceArgs>(ICoreWebView2WebResourceRequestedEventArgsVtbl& t) {
    t.get_Request = resource_get_request;
    t.put_Response = resource_put_response;
    t.get_ResourceContext = get_constant<ResourceArgs, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT>;
}

// --- Page messages, navigations, new windows -------------------------------------------------------------

struct MessageArgs {
    COM_OBJECT(ICoreWebView2WebMessageReceivedEventArgs);
    std::wstring source;
    std::wstring text;
};

// The page posts strings only: their JSON form is a string literal.
HRESULT STDMETHODCALLTYPE message_get_json(ICoreWebView2WebMessageReceivedEventArgs* face, LPWSTR* text) {
    return give(wide(json(utf8(self_of<MessageArgs>(face)->text.c_str())).dump()), text);
}

template <>
void set_methods<MessageArgs>(ICoreWebView2WebMessageReceivedEventArgsVtbl& t) {
    t.get_Source = get_text<&MessageArgs::source>;
    t.get_WebMessageAsJson = message_get_json;
    t.TryGetWebMessageAsString = get_text<&MessageArgs::text>;
}

struct NavigationArgs {
    COM_OBJECT(ICoreWebView2NavigationStartingEventArgs);
    std::wstring uri;
    BOOL user = FALSE;
    BOOL cancel = FALSE;
};

template <>
void set_methods<NavigationArgs>(ICoreWebView2NavigationStartingEventArgsVtbl& t) {
    t.get_Uri = get_text<&NavigationArgs::uri>;
    t.get_IsUserInitiated = get_field<&NavigationArgs::user>;
    t.get_IsRedirected = get_constant<NavigationArgs, FALSE>;
    t.get_Cancel = get_field<&NavigationArgs::cancel>;
    t.put_Cancel = put_field<&NavigationArgs::cancel>;
}

struct NewWindowArgs {
    COM_OBJECT(ICoreWebView2NewWindowRequestedEventArgs);
    std::wstring uri;
    BOOL user = FALSE;
    BOOL handled = FALSE;
    bool new_window_given = false;
};

HRESULT STDMETHODCALLTYPE new_window_put_new_window(ICoreWebView2NewWindowRequestedEventArgs* face,
                                                    ICoreWebView2*) {
    self_of<NewWindowArgs>(face)->new_window_given = true;
    return S_OK;
}

template <>
void set_methods<NewWindowArgs>(ICoreWebView2NewWindowRequestedEventArgsVtbl& t) {
    t.get_Uri = get_text<&NewWindowArgs::uri>;
    t.get_IsUserInitiated = get_field<&NewWindowArgs::user>;
    t.get_Handled = get_field<&NewWindowArgs::handled>;
    t.put_Handled = put_field<&NewWindowArgs::handled>;
    t.put_NewWindow = new_window_put_new_window;
}

struct ProcessFailedArgs {
    COM_OBJECT(ICoreWebView2ProcessFailedEventArgs);
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};

template <>
void set_methods<ProcessFailedArgs>(ICoreWebView2ProcessFailedEventArgsVtbl& t) {
    t.get_ProcessFailedKind = get_field<&ProcessFailedArgs::kind>;
}

// --- The web view --------------------------------------------------------------------------------------

// The handlers of one event, by registration token.
template <typename Face>
class Handlers {
public:
    using Handler = Face;
    explicit Handlers(const char* event) : event_(event) {}
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        token->value = ++last_token_;
        handlers_.emplace_back(token->value, Held<Handler>(handler));
        record({{"event", std::string("add_") + event_}, {"token", token->value}});
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
        record({{"event", std::string("remove_") + event_}, {"token", token.value}});
        return S_OK;
    }
    // A closed web view lets its handlers go.
    void clear() { handlers_.clear(); }
    // A copy: a handler may remove itself.
    std::vector<Held<Handler>> all() const {
        std::vector<Held<Handler>> out;
        for (const auto& entry : handlers_) out.push_back(entry.second);
        return out;
    }

private:
    static inline INT64 last_token_ = 0;
    const char* event_;
    std::vector<std::pair<INT64, Held<Handler>>> handlers_;
};

// A filter of the resource requests that reach the handlers.
struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources;
};

struct WebView {
    COM_OBJECT(ICoreWebView2);
    Settings* settings = nullptr;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages{"WebMessageReceived"};
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources{"WebResourceRequested"};
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigations{"NavigationStarting"};
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows{"NewWindowRequested"};
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failures{"ProcessFailed"};
    std::vector<Filter> filters;
    std::vector<std::string> scripts_added;  // run at every document's start, in every frame
    std::vector<std::string> scripts_run;    // by ExecuteScript, in order
    std::string key;                         // the run key, from the call script
    bool closed = false;  // with its controller, or after its browser process ended
    int number = 0;       // in the order made, from 1
    // The page's render process ended (an error page stands in its place) or hangs: no page posts
    // until the shell reloads it.
    bool page_gone = false;
};

// The web view of the latest controller; a browser process that ends leaves it closed.
WebView* the_web_view = nullptr;
// The shell's window, the parent of every controller.
HWND the_parent = nullptr;
bool playing = false;

// The runtime of the first release has ICoreWebView2 alone; the one played by default has every
// later version the SDK describes.
bool oldest_runtime() {
    static const bool oldest = [] {
        wchar_t value[16] = {};
        return GetEnvironmentVariableW(L"DORUMI_STAND_IN_RUNTIME", value, 16) > 0 &&
               std::wstring_view(value) == L"oldest";
    }();
    return oldest;
}

HRESULT STDMETHODCALLTYPE web_view_add_filter_with_sources(
    ICoreWebView2_22* face, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources);

template <>
struct Versions<WebView> {
    using Table = ICoreWebView2_22Vtbl;
    static bool answers(REFIID iid) {
        static const IID* const later[] = {
            &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
            &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
            &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
            &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
            &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
            &IID_ICoreWebView2_22,
        };
        if (oldest_runtime()) return false;
        for (const IID* version : later) {
            if (IsEqualIID(iid, *version)) return true;
        }
        return false;
    }
    static void set_methods(Table& t) {
        t.AddWebResourceRequestedFilterWithRequestSourceKinds = web_view_add_filter_with_sources;
    }
};

// Wildcards: "*" matches any run of characters, "?" exactly one, and a backslash before either
// stands for the character itself.
bool matches(const wchar_t* pattern, const wchar_t* text) {
    if (*pattern == L'\0') return *text == L'\0';
    if (*pattern == L'*') return matches(pattern + 1, text) || (*text != L'\0' && matches(pattern, text + 1));
    if (*pattern == L'?') return *text != L'\0' && matches(pattern + 1, text + 1);
    if (*pattern == L'\\' && (pattern[1] == L'*' || pattern[1] == L'?')) ++pattern;
    return *text == *pattern && matches(pattern + 1, text + 1);
}

void play_steps();

HRESULT STDMETHODCALLTYPE web_view_get_settings(ICoreWebView2* face, ICoreWebView2Settings** settings) {
    if (refused_as_closed(self_of<WebView>(face)->closed, "get_Settings")) return INVALID_STATE;
    const HRESULT result = give_face(&self_of<WebView>(face)->settings->face, settings);
    if (SUCCEEDED(result)) record({{"event", "get_Settings"}});
    return result;
}

HRESULT STDMETHODCALLTYPE web_view_navigate(ICoreWebView2* face, LPCWSTR uri) {
    if (refused_as_closed(self_of<WebView>(face)->closed, "Navigate")) return INVALID_STATE;
    record({{"event", "Navigate"}, {"uri", text_or_null(uri)}});
    if (!playing) {
        playing = true;
        later(play_steps, 50);
    }
    return S_OK;
}

// The page is asked for again, which the steps then play.
HRESULT STDMETHODCALLTYPE web_view_reload(ICoreWebView2* face) {
    auto* view = self_of<WebView>(face);
    if (refused_as_closed(view->closed, "Reload")) return INVALID_STATE;
    view->page_gone = false;
    record({{"event", "Reload"}});
    return S_OK;
}

void raise_process_failed(WebView* view, const std::string& kind);

// A step {"process_failed": "browser_process_exited", "before": "script_completion", "count": N}
// ends the browser process just before the Nth completion of a page-start script in the run is
// due. The closed web view fails that completion, and late: only once the next web view has
// taken a script, while the shell is setting that one up.
bool exits_before_script(const json& step) {
    return step.value("before", json()) == "script_completion" &&
           step.value("process_failed", json()).is_string();
}

std::vector<std::function<void()>>& held_back() {
    static std::vector<std::function<void()>> completions;
    return completions;
}

using ScriptCompleted = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

void complete_script(Held<ScriptCompleted> handler, Held<ICoreWebView2> face, std::size_t index,
                     const std::wstring& id) {
    auto* view = self_of<WebView>(face.get());
    static int due = 0;
    const json* ending = view->closed ? nullptr : step_for(++due, exits_before_script);
    if (ending) {
        raise_process_failed(view, (*ending)["process_failed"].get<std::string>());
        held_back().push_back([handler, face, index, id] { complete_script(handler, face, index, id); });
        return;
    }
    const HRESULT result = view->closed ? INVALID_STATE : S_OK;
    record({{"event", "script_completion"},
            {"web_view", view->number},
            {"script", index},
            {"result", static_cast<unsigned long>(result)},
            {"window_gone", window_gone()}});
    handler.get()->lpVtbl->Invoke(handler.get(), result, view->closed ? nullptr : id.c_str());
    if (view->closed) return;
    for (auto& late : std::exchange(held_back(), {})) complete(std::move(late));
}

HRESULT STDMETHODCALLTYPE
web_view_add_script(ICoreWebView2* face, LPCWSTR script,
                    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    auto* view = self_of<WebView>(face);
    if (refused_as_closed(view->closed, "AddScriptToExecuteOnDocumentCreated")) return INVALID_STATE;
    const std::string text = utf8(script);
    record({{"event", "AddScriptToExecuteOnDocumentCreated"}, {"script", text}});
    constexpr std::string_view marker = "var KEY = \"";
    if (const auto at = text.find(marker); at != std::string::npos) {
        const auto start = at + marker.size();
        view->key = text.substr(start, text.find('"', start) - start);
    }
    view->scripts_added.push_back(text);
    const std::size_t index = view->scripts_added.size();
    const std::wstring id = L"script-" + std::to_wstring(index);
    Held<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(handler);
    Held<ICoreWebView2> held_view(face);
    if (close_step("while_adding_scripts")) close_at("while_adding_scripts", the_parent);
    // Each script is taken later than the one before: a shell that loads the page before the last
    // completion, or without waiting for any, loads it before its scripts are in. A closed web
    // view fails what is still on its way.
    const UINT delay_ms = USER_TIMER_MINIMUM + 100 * static_cast<UINT>(index - 1);
    if (held)
        complete([held, held_view, index, id] { complete_script(held, held_view, index, id); }, delay_ms);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE web_view_execute_script(ICoreWebView2* face, LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (refused_as_closed(self_of<WebView>(face)->closed, "ExecuteScript")) return INVALID_STATE;
    const std::string text = utf8(script);
    record({{"event", "ExecuteScript"}, {"script", text}, {"with_handler", handler != nullptr}});
    self_of<WebView>(face)->scripts_run.push_back(text);
    Held<ICoreWebView2ExecuteScriptCompletedHandler> held(handler);
    if (held) complete([held] { held.get()->lpVtbl->Invoke(held.get(), S_OK, L"null"); });
    return S_OK;
}

// Event is the web view's member that holds the event's handlers.
template <auto Event>
HRESULT STDMETHODCALLTYPE add_handler(ICoreWebView2* face, typename ValueOf<Event>::Handler* handler,
                                      EventRegistrationToken* token) {
    if (refused_as_closed(self_of<WebView>(face)->closed, "add_handler")) return INVALID_STATE;
    return (self_of<WebView>(face)->*Event).add(handler, token);
}

template <auto Event>
HRESULT STDMETHODCALLTYPE remove_handler(ICoreWebView2* face, EventRegistrationToken token) {
    return (self_of<WebView>(face)->*Event).remove(token);
}

// A null address matches nothing, as the empty one does.
HRESULT STDMETHODCALLTYPE web_view_add_filter(ICoreWebView2* face, LPCWSTR uri,
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (refused_as_closed(self_of<WebView>(face)->closed, "AddWebResourceRequestedFilter"))
        return INVALID_STATE;
    record({{"event", "AddWebResourceRequestedFilter"},
            {"uri", text_or_null(uri)},
            {"context", static_cast<int>(context)}});
    // Deprecated for this: it lets through only the documents' own requests.
    self_of<WebView>(face)->filters.push_back(
        {uri == nullptr ? L"" : uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE web_view_add_filter_with_sources(
    ICoreWebView2_22* face, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) {
    if (refused_as_closed(self_of<WebView>(face)->closed, "AddWebResourceRequestedFilterWithRequestSourceKinds"))
        return INVALID_STATE;
    record({{"event", "AddWebResourceRequestedFilterWithRequestSourceKinds"},
            {"uri", text_or_null(uri)},
            {"context", static_cast<int>(context)},
            {"sources", static_cast<unsigned long>(sources)}});
    if (sources == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
    self_of<WebView>(face)->filters.push_back({uri == nullptr ? L"" : uri, context, sources});
    return S_OK;
}

template <>
void set_methods<WebView>(ICoreWebView2Vtbl& t) {
    t.get_Settings = web_view_get_settings;
    t.Navigate = web_view_navigate;
    t.Reload = web_view_reload;
    t.AddScriptToExecuteOnDocumentCreated = web_view_add_script;
    t.ExecuteScript = web_view_execute_script;
    t.add_WebMessageReceived = add_handler<&WebView::messages>;
    t.remove_WebMessageReceived = remove_handler<&WebView::messages>;
    t.add_WebResourceRequested = add_handler<&WebView::resources>;
    t.remove_WebResourceRequested = remove_handler<&WebView::resources>;
    t.add_NavigationStarting = add_handler<&WebView::navigations>;
    t.remove_NavigationStarting = remove_handler<&WebView::navigations>;
    t.add_NewWindowRequested = add_handler<&WebView::new_windows>;
    t.remove_NewWindowRequested = remove_handler<&WebView::new_windows>;
    t.add_ProcessFailed = add_handler<&WebView::process_failures>;
    t.remove_ProcessFailed = remove_handler<&WebView::process_failures>;
    t.AddWebResourceRequestedFilter = web_view_add_filter;
}

// --- Playing a page ------------------------------------------------------------------------------------

// How deep the stand-in is in the shell's event handlers, for what must wait until they return.
int handler_depth = 0;

// Every handler of the event, in the order they were added; the entry keeps the last one's result.
template <typename Handler, typename Args>
void invoke_all(const Handlers<Handler>& handlers, WebView* view, Args* args, json& entry) {
    for (const auto& handler : handlers.all()) {
        ++handler_depth;
        entry["handler_result"] = static_cast<unsigned long>(
            handler.get()->lpVtbl->Invoke(handler.get(), &view->face, &args->face));
        --handler_depth;
    }
}

// Where a request comes from, as a step names it.
COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind(const std::string& name) {
    if (name == "shared_worker") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    if (name == "service_worker") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    if (name == "document") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    throw json::other_error::create(501, "unknown request source: " + name, nullptr);
}

// While a step's request is raised with "response_fails", the environment makes no response.
bool responses_fail = false;

// A request no filter takes, or one its handlers leave without a response, goes on to the network,
// as the runtime sends it.
void raise_request(WebView* view, const json& step) {
    const std::string uri = step["request"].get<std::string>();
    const std::string source = step.value("source", std::string("document"));
    const auto kind = source_kind(source);
    const auto context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    const std::wstring address = wide(uri);
    bool filtered = false;
    for (const auto& filter : view->filters) {
        filtered = filtered ||
                   (matches(filter.uri.c_str(), address.c_str()) && (filter.sources & kind) &&
                    (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context));
    }
    json entry{{"event", "resource_requested"}, {"uri", uri}, {"source", source}, {"filtered", filtered}};
    if (!filtered) {
        entry["network"] = true;
        record(entry);
        return;
    }
    auto* request = make<Request>();
    request->uri = address;
    request->unreadable = step.value("unreadable", false);
    if (request->unreadable) entry["unreadable"] = true;
    auto* args = make<ResourceArgs>();
    args->request = Held<ICoreWebView2WebResourceRequest>(&request->face);
    request->face.lpVtbl->Release(&request->face);
    responses_fail = step.value("response_fails", false);
    if (responses_fail) entry["response_fails"] = true;
    invoke_all(view->resources, view, args, entry);
    responses_fail = false;
    entry["response_put"] = args->response_put;
    entry["network"] = !args->response;
    entry.update(read_response(args->response.get()));
    args->face.lpVtbl->Release(&args->face);
    record(entry);
}

void raise_message(WebView* view, const std::string& source, const std::string& text) {
    auto* args = make<MessageArgs>();
    args->source = wide(source);
    args->text = wide(text);
    json entry{{"event", "message_posted"}, {"source", source}, {"text", text}};
    invoke_all(view->messages, view, args, entry);
    args->face.lpVtbl->Release(&args->face);
    record(entry);
}

void raise_navigation(WebView* view, const std::string& uri, bool user) {
    auto* args = make<NavigationArgs>();
    args->uri = wide(uri);
    args->user = user;
    json entry{{"event", "navigation_starting"}, {"uri", uri}, {"user", user}};
    invoke_all(view->navigations, view, args, entry);
    entry["cancel"] = args->cancel != FALSE;
    args->face.lpVtbl->Release(&args->face);
    record(entry);
}

void raise_new_window(WebView* view, const std::string& uri, bool user) {
    auto* args = make<NewWindowArgs>();
    args->uri = wide(uri);
    args->user = user;
    json entry{{"event", "new_window_requested"}, {"uri", uri}, {"user", user}};
    invoke_all(view->new_windows, view, args, entry);
    entry["handled"] = args->handled != FALSE;
    entry["new_window_given"] = args->new_window_given;
    args->face.lpVtbl->Release(&args->face);
    record(entry);
}

const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND>& failure_kinds() {
    static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds{
        {"browser_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
        {"render_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
        {"render_process_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    };
    return kinds;
}

void close_after_browser_exit();

void raise_process_failed(WebView* view, const std::string& kind) {
    auto* args = make<ProcessFailedArgs>();
    args->kind = failure_kinds().at(kind);
    json entry{{"event", "process_failed"}, {"kind", kind}};
    // With its browser gone the web view answers nothing, not even to the handlers told of it.
    const bool browser = args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (browser) view->closed = true;
    view->page_gone = true;
    invoke_all(view->process_failures, view, args, entry);
    args->face.lpVtbl->Release(&args->face);
    record(entry);
    if (browser) close_after_browser_exit();
}

// A call as the call script posts it, with this run's key, a wrong one of the same form, or none.
std::string call_text(const WebView* view, const json& step) {
    if (step.contains("text")) return step["text"].get<std::string>();
    json call = step["post"];
    const std::string key = step.value("key", "run");
    if (key == "run") {
        call["key"] = view->key;
    } else if (key == "wrong") {
        std::string wrong = view->key;
        if (!wrong.empty()) wrong[0] = wrong[0] == '0' ? '1' : '0';
        call["key"] = wrong;
    }
    return call.dump();
}

bool answered(const WebView* view, int callback) {
    const std::string marker = "answer(" + std::to_string(callback) + ",";
    for (const auto& script : view->scripts_run) {
        if (script.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The steps of stand-in-steps.json, read once. Those that close the window or end the browser
// process at a moment of set-up, the one that posts completions and {"runtime": "missing"} are
// played where they apply; the rest once the shell has navigated.
const std::vector<json>& the_steps() {
    static const std::vector<json> steps = [] {
        std::ifstream in(own_folder() / "stand-in-steps.json", std::ios::binary);
        if (!in) {
            record({{"event", "no_steps"}});
            return std::vector<json>();
        }
        json read = json::parse(in, nullptr, false);
        if (!read.is_array()) {
            record({{"event", "bad_steps"}});
            return std::vector<json>();
        }
        return read.get<std::vector<json>>();
    }();
    return steps;
}

bool plays_missing_runtime(const json& step) {
    return step.value("runtime", json()) == "missing";
}

bool played_at_moment(const json& step) {
    return step.is_object() && (closes_at_moment(step) || step.contains("completions") ||
                                exits_before_script(step) || plays_missing_runtime(step));
}

void run_step(std::size_t index);

// Steps that wait poll on the UI thread, so the shell's loop keeps running meanwhile.
void wait_until(std::function<bool()> arrived, json entry, std::size_t next, DWORD deadline) {
    const bool done = arrived();
    if (done || static_cast<LONG>(GetTickCount() - deadline) >= 0) {
        entry["arrived"] = done;
        record(entry);
        later([next] { run_step(next); });
        return;
    }
    later([arrived, entry, next, deadline] { wait_until(arrived, entry, next, deadline); }, 20);
}

// Another program's window takes the keyboard from the shell's, and gives it back when it goes.
HWND another_window = nullptr;

void focus_elsewhere() {
    another_window = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE,
                                     0, 0, 40, 40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetActiveWindow(another_window);
    record({{"event", "focus_elsewhere"}, {"parent_active", GetActiveWindow() == the_parent}});
}

void focus_back() {
    record({{"event", "focus_back"}});
    if (another_window) DestroyWindow(another_window);
    another_window = nullptr;
    if (GetActiveWindow() != the_parent) SetActiveWindow(the_parent);
    record({{"event", "focus_returned"}, {"parent_active", GetActiveWindow() == the_parent}});
}

// As the user drags it: the position changes, the size stays.
void move_window(int dx, int dy) {
    RECT outer{};
    GetWindowRect(the_parent, &outer);
    record({{"event", "move_window"}, {"by", {dx, dy}}});
    SetWindowPos(the_parent, nullptr, outer.left + dx, outer.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    record({{"event", "window_moved"}});
}

// The event a step names, raised at once on the web view.
void raise_event(WebView* view, const json& step) {
    if (step.contains("request")) {
        raise_request(view, step);
    } else if (step.contains("post") || step.contains("text")) {
        raise_message(view, step.value("source", std::string("http://dorumi.localhost/")),
                      call_text(view, step));
    } else if (step.contains("navigate")) {
        raise_navigation(view, step["navigate"].get<std::string>(), step.value("user", false));
    } else if (step.contains("new_window")) {
        raise_new_window(view, step["new_window"].get<std::string>(), step.value("user", false));
    } else if (step.contains("process_failed")) {
        raise_process_failed(view, step["process_failed"].get<std::string>());
    } else {
        record({{"event", "unknown_event"}, {"step", step}});
    }
}

// A step {"close_window": true, "from_subclass": [EVENTS]} has a runtime that watches the parent
// through a subclass of its own raise those events as the window is destroyed: after the close,
// before the shell's window procedure hears of the destruction and closes the web view.
LRESULT CALLBACK raise_on_destroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                  DWORD_PTR step_index) {
    if (message == WM_DESTROY && the_web_view && !the_web_view->closed) {
        record({{"event", "events_from_subclass"}});
        for (const json& event : the_steps()[step_index]["from_subclass"]) {
            try {
                raise_event(the_web_view, event);
            } catch (const std::exception& failure) {
                record({{"event", "bad_step"}, {"step", event}, {"error", failure.what()}});
            }
        }
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, raise_on_destroy, id);
    return DefSubclassProc(window, message, wparam, lparam);
}

void run_step(std::size_t index) {
    const std::vector<json>& steps = the_steps();
    if (index == steps.size()) {
        record({{"event", "steps_done"}});
        return;
    }
    WebView* view = the_web_view;
    const json& step = steps[index];
    auto next = [index](UINT delay_ms = USER_TIMER_MINIMUM) {
        later([index] { run_step(index + 1); }, delay_ms);
    };
    const auto raises_event = [&step] {
        for (const char* name : {"request", "post", "text", "navigate", "new_window", "document_created", "process_failed"})
            if (step.contains(name)) return true;
        return false;
    };
    try {
        if (played_at_moment(step)) {
            // Played where they apply.
        } else if (raises_event() && view->closed) {
            record({{"event", "step_on_closed_web_view"}, {"step", step}});
        } else if ((step.contains("post") || step.contains("text")) && view->page_gone) {
            record({{"event", "step_without_page"}, {"step", step}});
        } else if (step.contains("document_created")) {
            // A document's start, in the top frame or a frame inside the page: every added script
            // runs there, in the order added. The check runs them as that document.
            record({{"event", "document_created"},
                    {"frame", step["document_created"].get<std::string>()},
                    {"scripts", view->scripts_added}});
        } else if (raises_event()) {
            raise_event(view, step);
        } else if (step.contains("wait_for_answer")) {
            const int callback = step["wait_for_answer"].get<int>();
            wait_until([callback] { return answered(the_web_view, callback); },
                       {{"event", "answer_wait"}, {"callback", callback}}, index + 1,
                       GetTickCount() + step.value("timeout_ms", 10000u));
            return;
        } else if (step.contains("wait_for")) {
            // Until the shell has made the named call this many times in all.
            const std::string name = step["wait_for"].get<std::string>();
            const int count = step.value("count", 1);
            wait_until([name, count] { return event_counts()[name] >= count; },
                       {{"event", "call_wait"}, {"for", name}, {"count", count}}, index + 1,
                       GetTickCount() + step.value("timeout_ms", 10000u));
            return;
        } else if (step.contains("sleep_ms")) {
            next(step["sleep_ms"].get<UINT>());
            return;
        } else if (step.contains("focus_elsewhere")) {
            focus_elsewhere();
        } else if (step.contains("focus_back")) {
            focus_back();
        } else if (step.contains("move_window")) {
            move_window(step["move_window"].at(0).get<int>(), step["move_window"].at(1).get<int>());
        } else if (step.contains("close_window")) {
            if (step.contains("from_subclass")) SetWindowSubclass(the_parent, raise_on_destroy, 2, index);
            PostMessageW(the_parent, WM_CLOSE, 0, 0);
        } else {
            record({{"event", "unknown_step"}, {"step", step}});
        }
    } catch (const json::exception& failure) {
        record({{"event", "bad_step"}, {"step", step}, {"error", failure.what()}});
    } catch (const std::out_of_range& failure) {
        record({{"event", "bad_step"}, {"step", step}, {"error", failure.what()}});
    }
    next();
}

void play_steps() {
    run_step(0);
}

// --- The controller ---------------------------------------------------------------------------------------

// Each controller has a window of its own inside the shell's, as the runtime's has: it takes the
// keyboard when the shell moves the focus into it, and it goes when the shell's window goes.
struct Controller {
    COM_OBJECT(ICoreWebView2Controller);
    RECT bounds{};
    HWND host = nullptr;
    WebView* view = nullptr;
    bool closed = false;
    ~Controller();
};

// The latest controller, while the shell holds it.
Controller* the_controller = nullptr;

json rect_json(const RECT& r) {
    return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller* face, RECT bounds) {
    auto* controller = self_of<Controller>(face);
    if (refused_as_closed(controller->closed, "put_Bounds")) return INVALID_STATE;
    record({{"event", "put_Bounds"}, {"bounds", rect_json(bounds)}});
    MoveWindow(controller->host, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
    return put_field<&Controller::bounds>(face, bounds);
}

// Closed, the SDK says, most methods fail and the handlers are let go.
void close_controller(Controller* controller) {
    WebView* view = controller->view;
    controller->closed = true;
    view->closed = true;
    view->messages.clear();
    view->resources.clear();
    view->navigations.clear();
    view->new_windows.clear();
    view->process_failures.clear();
    if (IsWindow(controller->host)) DestroyWindow(controller->host);
}

// The SDK closes a controller whose last reference goes.
Controller::~Controller() {
    if (the_controller == this) the_controller = nullptr;
    close_controller(this);
}

HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller* face) {
    record({{"event", "Close"}});
    close_controller(self_of<Controller>(face));
    return S_OK;
}

void close_after_browser_exit() {
    if (the_controller) close_controller(the_controller);
}

HRESULT STDMETHODCALLTYPE controller_get_web_view(ICoreWebView2Controller* face, ICoreWebView2** view) {
    auto* controller = self_of<Controller>(face);
    if (refused_as_closed(controller->closed, "get_CoreWebView2")) return INVALID_STATE;
    const HRESULT result = give_face(&controller->view->face, view);
    if (SUCCEEDED(result)) record({{"event", "get_CoreWebView2"}});
    return result;
}

HRESULT STDMETHODCALLTYPE controller_move_focus(ICoreWebView2Controller* face,
                                                COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    auto* controller = self_of<Controller>(face);
    if (refused_as_closed(controller->closed, "MoveFocus")) return INVALID_STATE;
    record({{"event", "MoveFocus"},
            {"reason", static_cast<int>(reason)},
            {"parent_visible", IsWindowVisible(the_parent) != FALSE},
            {"parent_active", GetActiveWindow() == the_parent}});
    SetFocus(controller->host);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_notify_moved(ICoreWebView2Controller* face) {
    if (refused_as_closed(self_of<Controller>(face)->closed, "NotifyParentWindowPositionChanged"))
        return INVALID_STATE;
    RECT outer{};
    GetWindowRect(the_parent, &outer);
    record({{"event", "NotifyParentWindowPositionChanged"}, {"window", rect_json(outer)}});
    return S_OK;
}

template <>
void set_methods<Controller>(ICoreWebView2ControllerVtbl& t) {
    t.get_Bounds = get_field<&Controller::bounds>;
    t.put_Bounds = controller_put_bounds;
    t.Close = controller_close;
    t.get_CoreWebView2 = controller_get_web_view;
    t.MoveFocus = controller_move_focus;
    t.NotifyParentWindowPositionChanged = controller_notify_moved;
}

// Creations not yet completed, by their controller's window.
using ControllerCompleted = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
std::map<HWND, std::pair<Held<ControllerCompleted>, Controller*>>& creating() {
    static std::map<HWND, std::pair<Held<ControllerCompleted>, Controller*>> pending;
    return pending;
}

void complete_creation(HWND host, HRESULT result) {
    auto found = creating().find(host);
    if (found == creating().end()) return;
    auto [handler, controller] = std::move(found->second);
    creating().erase(found);
    record({{"event", "controller_completion"}, {"result", static_cast<unsigned long>(result)}});
    if (SUCCEEDED(result)) {
        the_controller = controller;
        the_web_view = controller->view;
    }
    // A failed creation's window is already being destroyed.
    if (FAILED(result)) controller->host = nullptr;
    handler.get()->lpVtbl->Invoke(handler.get(), result, SUCCEEDED(result) ? &controller->face : nullptr);
    controller->face.lpVtbl->Release(&controller->face);
}

LRESULT CALLBACK host_procedure(HWND host, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // The parent went before the web view was made: the SDK says the creation then fails
            // with E_ABORT, its handler called before DestroyWindow returns.
            complete_creation(host, E_ABORT);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            record({{"event", "web_view_focus"}, {"has", message == WM_SETFOCUS}});
            return 0;
        case WM_KEYDOWN:
            record({{"event", "key_down_in_web_view"}, {"key", static_cast<unsigned>(wparam)}});
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
            // The page takes none of the system's keys; they reach the window (Alt+F4 closes it).
            return SendMessageW(GetAncestor(host, GA_ROOT), message, wparam, lparam);
        default:
            return DefWindowProcW(host, message, wparam, lparam);
    }
}

HWND make_host(HWND parent) {
    static const ATOM host_class = register_window_class(L"DorumiStandInWebView", host_procedure);
    if (host_class == 0) return nullptr;
    return CreateWindowExW(0, L"DorumiStandInWebView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

// --- The environment --------------------------------------------------------------------------------------

struct Environment {
    COM_OBJECT(ICoreWebView2Environment);
};

// A runtime that watches the parent through a subclass of its own learns of the destruction before
// the shell's window procedure does, and fails the creation from there.
LRESULT CALLBACK abort_on_destroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                  DWORD_PTR host) {
    if (message == WM_DESTROY) {
        record({{"event", "abort_from_subclass"}});
        complete_creation(reinterpret_cast<HWND>(host), E_ABORT);
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, abort_on_destroy, id);
    return DefSubclassProc(window, message, wparam, lparam);
}

HRESULT STDMETHODCALLTYPE
environment_create_controller(ICoreWebView2Environment*, HWND parent,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    json entry{{"event", "CreateCoreWebView2Controller"}, {"is_window", IsWindow(parent) != FALSE}};
    if (IsWindow(parent)) {
        wchar_t title[256] = {};
        GetWindowTextW(parent, title, 256);
        RECT client{}, outer{};
        GetClientRect(parent, &client);
        GetWindowRect(parent, &outer);
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST), &monitor);
        entry["title"] = utf8(title);
        entry["client"] = rect_json(client);
        entry["client_origin"] = {{"x", origin.x}, {"y", origin.y}};
        entry["window"] = rect_json(outer);
        entry["work_area"] = rect_json(monitor.rcWork);
    }
    record(entry);
    if (handler == nullptr) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    HWND host = make_host(parent);
    if (host == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    the_parent = parent;

    auto* controller = make<Controller>();
    controller->host = host;
    controller->view = make<WebView>();
    static int views_made = 0;
    controller->view->number = ++views_made;
    controller->view->settings = make<Settings>();
    creating()[host] = {Held<ControllerCompleted>(handler), controller};

    if (const json* step = close_step("while_creating")) {
        // The user closes the window while the web view is being made; this creation then ends
        // only through the window's destruction.
        if (step->value("abort_from", std::string()) == "subclass")
            SetWindowSubclass(parent, abort_on_destroy, 1, reinterpret_cast<DWORD_PTR>(host));
        close_at("while_creating", parent);
    } else {
        complete([host] { complete_creation(host, S_OK); });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_response(ICoreWebView2Environment*, IStream* content, int status,
                                                      LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) {
    if (out == nullptr) return E_POINTER;
    if (responses_fail) {
        record({{"event", "CreateWebResourceResponse_failed"}, {"status", status}});
        return E_OUTOFMEMORY;
    }
    auto* response = make<Response>();
    response->content = Held<IStream>(content);
    response->status = status;
    response->reason = reason == nullptr ? L"" : reason;
    response->headers = headers == nullptr ? L"" : headers;
    *out = &response->face;
    return S_OK;
}

template <>
void set_methods<Environment>(ICoreWebView2EnvironmentVtbl& t) {
    t.CreateCoreWebView2Controller = environment_create_controller;
    t.CreateWebResourceResponse = environment_create_response;
}

// The shell's window, also before it has asked for a controller: the thread's one captioned window.
HWND shell_window() {
    if (the_parent) return the_parent;
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return TRUE;
            *reinterpret_cast<HWND*>(out) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string apartment_name() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
    switch (type) {
        case APTTYPE_STA:
        case APTTYPE_MAINSTA:
            return "single-threaded";
        case APTTYPE_MTA:
            return "multi-threaded";
        default:
            return "other";
    }
}

// The system's opening of an address, watched through the program's import of it: recorded with
// whether one of the shell's event handlers is running, and never carried out, so that no test
// starts a browser.
HINSTANCE WINAPI watched_shell_execute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
    record({{"event", "ShellExecuteW"},
            {"verb", text_or_null(verb)},
            {"file", text_or_null(file)},
            {"parameters", text_or_null(parameters)},
            {"in_handler", handler_depth > 0}});
    // Above 32 is success.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

bool watch_shell_execute() {
    HMODULE shell32 = GetModuleHandleW(L"shell32.dll");
    const auto real = reinterpret_cast<ULONG_PTR>(
        shell32 ? reinterpret_cast<void*>(GetProcAddress(shell32, "ShellExecuteW")) : nullptr);
    if (real == 0) return false;
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
             slot->u1.Function != 0; ++slot) {
            if (slot->u1.Function != real) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection))
                return false;
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&watched_shell_execute);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

}  // namespace

// The loader's one entry point that the shell takes. Exported undecorated (see exports.def).
HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const DWORD attributes =
        data_folder == nullptr ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(data_folder);
    record({{"event", "CreateCoreWebView2EnvironmentWithOptions"},
            {"browser_folder", text_or_null(browser_folder)},
            {"data_folder", text_or_null(data_folder)},
            {"data_folder_exists",
             attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)},
            {"options", options != nullptr},
            {"apartment", apartment_name()}});
    static bool watching = false;
    if (!watching) {
        watching = true;
        record({{"event", "watching_ShellExecuteW"}, {"found", watch_shell_execute()}});
    }
    static int creations = 0;
    if (step_for(++creations, plays_missing_runtime)) {
        // As the real loader reports a machine without the runtime: at once, with no completion.
        record({{"event", "runtime_missing"}});
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    if (handler == nullptr) return E_POINTER;
    if (close_step("while_creating_environment")) close_at("while_creating_environment", shell_window());
    complete_later(handler, make<Environment>(), "environment_completion");
    return S_OK;
}
