// The shell on GTK 3 and WebKitGTK: windows from the definitions, the app scheme, the page's
// calls. Every decision is the portable core's; this file only connects signals to it.

#include "shell/app.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/context.h"
#include "shell/call_script.h"
#include "shell/dispatch.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/window_options.h"
#include "shell/navigation.h"
#include "shell/recovery.h"
#include "shell/scheme.h"

namespace shell {

namespace {

using gtk::GBytesPtr;
using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

using SetupResult = platform::Expected<std::monostate, std::string>;

// Declared ahead because each Window points back to its Application.
class Application;

// One window and its web view. GTK owns the widgets; this lives until the window is destroyed.
struct Window {
    // Lets the signal handlers, which get only the Window, reach the dispatcher and report the
    // window's closing.
    Application* app = nullptr;
    std::string label;
    std::string address;  // the page's, to load it again when its process dies
    // Decides, each time the web process ends, whether to reload the page, leave it alone, or end
    // the program.
    PageRecovery recovery;
    GtkWidget* window = nullptr;
    WebKitWebView* web_view = nullptr;
    // Its script-message handler is connected with this Window as data.
    GObjectPtr<WebKitUserContentManager> content;

    // The handler casts its data back to a Window, so it is cut off before this Window is freed.
    ~Window() {
        if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
    }
};

class Application {
public:
    // The dispatcher keeps context_.access by reference, so it must be given the member, not the
    // moved-from argument. context_ is declared before dispatcher_ and so is built first. The call
    // script is made once and shared by every window.
    Application(AppBuilder builder, dorumi::ApplicationContext context)
        : context_(std::move(context)),
          dispatcher_(make_dispatcher(builder.invoke_key(), context_.access, builder.handler())),
          call_script_(shell::call_script(builder.invoke_key())) {}

    SetupResult setup();
    void window_closed(Window* window);

    const Dispatcher& dispatcher() const { return dispatcher_; }
    // Null when the context holds no assets; serve_app_scheme then answers every request as not
    // found.
    const Assets* assets() const { return context_.assets.get(); }

private:
    SetupResult create_web_context();
    SetupResult create_window(const dorumi::WindowDefinition& definition);

    dorumi::ApplicationContext context_;
    Dispatcher dispatcher_;
    std::string call_script_;
    GObjectPtr<WebKitWebContext> web_context_;
    // Each Window lives behind a pointer, so the address given to GTK as signal data stays the
    // same when the vector grows.
    std::vector<std::unique_ptr<Window>> windows_;
};

std::string folder_in(const char* base, const std::string& name) {
    // The joined path is a GLib allocation, which GCharPtr frees once it has been copied into the
    // returned string.
    GCharPtr path(g_build_filename(base, name.c_str(), nullptr));
    return path.get();
}

SetupResult make_folder(const std::string& path) {
    // 0700 keeps the folders to the user alone. errno is read at once, before any other call can
    // change it.
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        int error = errno;
        return platform::unexpected("cannot create the folder " + path + ": " + std::strerror(error));
    }
    return std::monostate{};
}

// Once the loop runs there is nobody to hand an error back to.
[[noreturn]] void stop_setup(const std::string& error) {
    // _Exit runs no exit handlers and need not flush streams, hence the explicit flush; the exit
    // status is 101.
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// Registered in create_web_context with the Application as data. The path is cut from the
// request's URI; no assets, or no match, finishes the request with a not-found error.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const Assets* assets = static_cast<Application*>(data)->assets();
    std::optional<SchemeResponse> found;
    if (assets)
        found = serve_app_request(*assets, app_request_path(webkit_uri_scheme_request_get_uri(request)));
    if (!found) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    // The body moves to the heap and is freed by the GBytes when its last reference goes, so the
    // stream can still read it after this function returns.
    auto* body = new std::vector<std::uint8_t>(std::move(found->body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), found->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // data is the Window this handler was connected for. Each answer becomes a script run in that
    // window's view, without waiting for its result.
    auto* window = static_cast<Window*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The call script posts one JSON text; anything else is not a call.
    if (!jsc_value_is_string(value)) return;
    // The bytes hold the string as UTF-8 and live until this function ends, so the view over them
    // stays valid throughout dispatch.
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const char* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    std::string_view message(text ? text : "", size);

    window->app->dispatcher().dispatch(message, [window](std::uint32_t callback, const std::string& json) {
        std::string script = answer_script(callback, json);
        webkit_web_view_evaluate_javascript(window->web_view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    });
}

void open_in_browser(Window* window, const char* address) {
    GError* raw_error = nullptr;
    // A failure is only printed: the navigation was already ignored, so the page stays as it was.
    if (!gtk_show_uri_on_window(GTK_WINDOW(window->window), address, GDK_CURRENT_TIME, &raw_error)) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "cannot open %s in the browser: %s\n", address,
                     error ? error->message : "unknown error");
    }
}

// Response decisions go back to WebKit's default by returning FALSE. Navigations and new-window
// requests both go through decide_navigation, the latter flagged as such. Returning TRUE tells
// WebKit the decision was made here. A request without a URI is judged as the empty address.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!address) address = "";

    switch (decide_navigation(address, webkit_navigation_action_is_user_gesture(action),
                              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
        case Navigation::stay:
            webkit_policy_decision_use(decision);
            break;
        case Navigation::open_externally:
            webkit_policy_decision_ignore(decision);
            open_in_browser(static_cast<Window*>(data), address);
            break;
        case Navigation::ignore:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "the web process crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "the web process exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "the web process was ended on request";
    }
    // Covers any reason value outside the three named above.
    return "the web process ended";
}

// Left alone, the view keeps its last picture and answers nothing. Loading the page again starts
// a new process; the page-start scripts and the scheme stay registered on the content manager and
// the context, so the new page carries the same run key and asks its start-up query again.
void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* window = static_cast<Window*>(data);
    switch (window->recovery.on_exit(PageRecovery::Clock::now())) {
        case Recovery::leave_alone:  // what a hang gets, never an ended process
            break;
        case Recovery::reload:
            webkit_web_view_load_uri(web_view, window->address.c_str());
            break;
        // give_up ends the whole program through stop_setup, with status 101.
        case Recovery::give_up:
            stop_setup("window \"" + window->label +
                       "\": " + page_recovery_failure_text(termination_text(reason)));
    }
}

// Never a second web view: new-window requests were already turned away by the policy above.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // The web view is still alive here (GTK destroys children after this handler).
    g_signal_handlers_disconnect_by_data(window->web_view, window);
    window->app->window_closed(window);
}

SetupResult set_icon(GtkWindow* window, const Image& icon) {
    // Width times height times four must equal the buffer's size, so a 16 by 16 icon needs exactly
    // 1024 bytes. The bytes are wrapped without a copy, so the pixbuf reads the icon's own buffer,
    // which here belongs to the Application's context_.
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return platform::unexpected(std::string("the window icon is not an RGBA image of its stated size"));
    GBytesPtr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    if (!pixbuf) return platform::unexpected(std::string("cannot make the window icon"));
    gtk_window_set_icon(window, pixbuf.get());
    return std::monostate{};
}

SetupResult Application::create_web_context() {
    // GLib's folders follow the user's XDG settings; the identifier keeps ours apart.
    std::string data = folder_in(g_get_user_data_dir(), context_.settings.identifier);
    std::string cache = folder_in(g_get_user_cache_dir(), context_.settings.identifier);
    for (const std::string& folder : {data, cache}) {
        if (auto made = make_folder(folder); !made) return made;
    }

    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    if (!manager) return platform::unexpected(std::string("cannot create the web view's data store"));
    web_context_ =
        GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!web_context_) return platform::unexpected(std::string("cannot create the web view's context"));

    std::string scheme(APP_SCHEME);
    webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), serve_app_scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return std::monostate{};
}

SetupResult Application::create_window(const dorumi::WindowDefinition& definition) {
    // Options this shell cannot honour refuse the definition before anything is made. Every later
    // failure is prefixed with the window's label.
    if (auto refusal = dorumi::window_refusal(definition, gtk::GTK_WINDOW_OPTIONS))
        return platform::unexpected(*refusal);
    auto fail = [&definition](const std::string& what) {
        return platform::unexpected("window \"" + definition.label + "\": " + what);
    };

    auto window = std::make_unique<Window>();
    window->app = this;
    window->label = definition.label;
    window->address = app_address(definition.url.text);

    window->content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    if (!window->content) return fail("cannot create the web view's content manager");
    std::string handler(MESSAGE_HANDLER_NAME);
    if (!webkit_user_content_manager_register_script_message_handler(window->content.get(), handler.c_str()))
        return fail("cannot register the page's message handler");
    std::string signal = "script-message-received::" + handler;
    // The signal detail is the handler name, so only messages posted to that handler arrive here.
    // If a later step fails, the unique_ptr frees the Window, and its destructor disconnects this
    // handler.
    g_signal_connect(window->content.get(), signal.c_str(), G_CALLBACK(on_script_message), window.get());

    // The call script first, so the bridge finds __SHELL_INTERNALS__; both before the page's own.
    std::vector<const std::string*> scripts{&call_script_};
    for (const std::string& script : context_.page_start_scripts) scripts.push_back(&script);
    for (const std::string* script : scripts) {
        // Every script goes into the top frame only, at document start. The content manager keeps
        // its own reference, so ours is dropped right after adding.
        WebKitUserScript* user_script =
            webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        if (!user_script) return fail("cannot create a page-start script");
        webkit_user_content_manager_add_script(window->content.get(), user_script);
        webkit_user_script_unref(user_script);
    }

    auto* web_view =
        static_cast<WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                 "user-content-manager", window->content.get(), nullptr));
    if (!web_view) return fail("cannot create the web view");
    GObjectPtr<WebKitWebView> web_view_owner(web_view);  // until the window holds it
    window->web_view = web_view;
    // Each handler gets the Window; on_window_destroy disconnects them before that Window is
    // freed.
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), window.get());
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window.get());

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) return fail("cannot create the window");
    window->window = widget;
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    // On failure the new window is destroyed before the error goes back. Its destroy handler is
    // not connected yet, so on_window_destroy does not run for it.
    if (auto icon = set_icon(gtk_window, context_.default_window_icon); !icon) {
        gtk_widget_destroy(widget);
        return fail(icon.error());
    }
    gtk_window_set_title(gtk_window, definition.title.c_str());
    gtk_window_set_decorated(gtk_window, definition.decorations);
    gtk_window_set_skip_taskbar_hint(gtk_window, definition.skip_taskbar);
    // The single skip_taskbar setting hides the window from the pager as well.
    gtk_window_set_skip_pager_hint(gtk_window, definition.skip_taskbar);
    gtk_window_set_focus_on_map(gtk_window, definition.focus);
    // Sizes are logical pixels; GDK scales them for the display.
    int width = static_cast<int>(definition.width);
    int height = static_cast<int>(definition.height);
    gtk_window_set_default_size(gtk_window, width, height);
    if (!definition.resizable) {
        // A window that cannot be resized takes its content's request as its size, and GTK
        // tells the window manager so with equal minimum and maximum size hints.
        gtk_widget_set_size_request(GTK_WIDGET(web_view), width, height);
        gtk_window_set_resizable(gtk_window, FALSE);
    }
    if (definition.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(web_view));
    // Connected once every step that can fail has passed; the handler removes this Window from the
    // application.
    g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroy), window.get());

    // The page starts loading whether or not the window is shown; focus is asked for only on a
    // visible window.
    webkit_web_view_load_uri(web_view, window->address.c_str());
    if (definition.visible) {
        gtk_widget_show_all(widget);
        if (definition.focus) gtk_window_present(gtk_window);
    }
    // The application takes ownership only once the window is fully built.
    windows_.push_back(std::move(window));
    return std::monostate{};
}

// Definitions that say not to create their window are skipped, and the first failure stops the
// rest. With no window made, the loop is told to quit.
SetupResult Application::setup() {
    if (auto made = create_web_context(); !made) return made;
    for (const dorumi::WindowDefinition& definition : context_.settings.windows) {
        if (!definition.create) continue;
        if (auto made = create_window(definition); !made) return made;
    }
    if (windows_.empty()) gtk_main_quit();
    return std::monostate{};
}

// Erasing destroys the Window, whose destructor cuts its content handler; closing the last window
// ends the loop.
void Application::window_closed(Window* window) {
    std::erase_if(windows_, [window](const std::unique_ptr<Window>& w) { return w.get() == window; });
    if (windows_.empty()) gtk_main_quit();
}

// Runs once, as a high-priority idle call inside the loop. A failed setup ends the process, since
// nobody is waiting for the result.
gboolean start_application(gpointer data) {
    if (auto ready = static_cast<Application*>(data)->setup(); !ready) stop_setup(ready.error());
    return G_SOURCE_REMOVE;
}

}  // namespace

// Only a display that cannot be opened comes back as an error. Otherwise the loop runs until the
// last window closes or setup quits it; then the application is torn down and the process exits
// with status 0.
RunResult build_and_run(AppBuilder builder, dorumi::ApplicationContext context) {
    // No arguments: the program takes no command line, GTK's own options included.
    if (!gtk_init_check(nullptr, nullptr))
        return platform::unexpected(std::string("cannot open the display"));

    auto application = std::make_unique<Application>(std::move(builder), std::move(context));
    g_idle_add_full(G_PRIORITY_HIGH, start_application, application.get(), nullptr);
    gtk_main();

    // The last window has closed: the loop ends the process, nothing returns to the caller.
    application.reset();
    std::exit(0);
}

}  // namespace shell
