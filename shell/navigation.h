#pragma once
// Where the window's web view may go. Decided here, without a window toolkit: the GTK layer only
// reports each navigation and does what it is told.

#include <string>
#include <string_view>

namespace shell {

// The app scheme serves the page files; every app page lives under this origin.
inline constexpr std::string_view APP_SCHEME = "dorumi";
inline constexpr std::string_view APP_ORIGIN = "dorumi://localhost";
// The system web view on Windows serves no scheme of ours to a page: there the app lives on an
// http origin whose requests the shell answers itself, before any network is asked.
inline constexpr std::string_view APP_HTTP_ORIGIN = "http://dorumi.localhost";

// An address of the app `origin`: the origin itself or something under it.
bool is_app_address(std::string_view address, std::string_view origin = APP_ORIGIN);

// The address a window loads for an app path. "index.html" is the scheme's bare root.
std::string app_address(std::string_view app_path, std::string_view origin = APP_ORIGIN);

// The path, query and fragment that an app-scheme address asks for ("/" for the root); the
// scheme's lookup turns it into an asset key.
std::string app_request_path(std::string_view address, std::string_view origin = APP_ORIGIN);

enum class Navigation {
    stay,             // an app page: load it in this web view
    open_externally,  // hand it to the user's default browser
    ignore,           // go nowhere
};

// A page of ours stays in the web view; a link to the web that the user followed goes to the
// default browser; anything else (script-driven moves away, other schemes) goes nowhere.
// `new_window` is a request for a second window, which is never made.
Navigation decide_navigation(std::string_view address, bool user_gesture, bool new_window,
                             std::string_view origin = APP_ORIGIN);

}  // namespace shell
