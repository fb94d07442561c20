// The yardstick for the start-up bench: the least a WebKitGTK program must do to show our page.
// One 400 x 640 window, the same page bytes from a custom scheme, and one answered message: the
// page's first call runs the tool's query (so both programs are timed to the same moment) and is
// answered with a fixed value.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.h"

namespace {

// Served for every request to the bench scheme. serve wraps it with g_bytes_new_static, which does
// not copy, so it must stay alive and unchanged until the loop ends.
std::vector<std::uint8_t> page;
// Only the first message runs the tool; any later message is dropped.
bool answered = false;

// Injected before the page's own scripts. invoke keeps its promise's resolver in
// window.__benchAnswer and posts the command to the native bench handler, which on_message answers
// through that resolver.
const char* BRIDGE = R"js(
window.__SHELL__ = { core: { invoke: function (cmd) {
  return new Promise(function (resolve) {
    window.__benchAnswer = resolve;
    window.webkit.messageHandlers.bench.postMessage(cmd);
  });
} } };
)js";

// For an executable at /opt/x/bench, rfind finds the slash at 6, giving "/opt/x/powercfg". If
// readlink fails the path is empty, rfind gives npos, npos + 1 wraps to 0, and the result is just
// "powercfg".
std::string tool_beside_us() {
    char self[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + "powercfg";
}

// Every path under the scheme gets the same whole page as text/html.
void serve(WebKitURISchemeRequest* request, gpointer) {
    GBytes* bytes = g_bytes_new_static(page.data(), page.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.size()));
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The tool runs synchronously on the main loop, so the page's promise resolves only after the tool
// has exited. Its output and exit status are both discarded.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    if (answered) return;
    answered = true;
    std::string tool = tool_beside_us();
    char* argv[] = {tool.data(),
                    const_cast<char*>("/query"),
                    const_cast<char*>("SCHEME_CURRENT"),
                    const_cast<char*>("SUB_VIDEO"),
                    const_cast<char*>("VIDEOIDLE"),
                    nullptr};
    g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.__benchAnswer('10')", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    std::optional<std::vector<std::uint8_t>> bytes =
        shell::EmbeddedAssets(page_asset_table()).get("/index.html");
    if (!bytes) {
        std::fputs("no page\n", stderr);
        return 1;
    }
    page = std::move(*bytes);

    WebKitWebContext* context = webkit_web_context_new();
    // The name must match the scheme of the URI loaded below.
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // This name is the one BRIDGE posts to and the detail of the signal connected below.
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    WebKitUserScript* script =
        webkit_user_script_new(BRIDGE, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // Connected after the view exists, because the view is passed as user data.
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bench");
    // The size request, with resizing turned off, holds the window at 400 x 640.
    gtk_widget_set_size_request(view, 400, 640);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    gtk_widget_show_all(window);
    gtk_main();

    g_object_unref(content);
    g_object_unref(context);
    return 0;
}
