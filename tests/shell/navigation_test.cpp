// Where the web view may go, and which asset path an app-scheme address asks for.

#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace {

using shell::Navigation;

// app_address maps an asset path onto the app origin. index.html, with or without a leading slash,
// becomes the bare root, and other paths are appended as given. Passing APP_HTTP_ORIGIN switches
// to the http form.
TEST(AppAddress, IndexIsTheBareRoot) {
    EXPECT_EQ(shell::app_address("index.html"), "dorumi://localhost/");
    EXPECT_EQ(shell::app_address("/index.html"), "dorumi://localhost/");
    EXPECT_EQ(shell::app_address("other/page.html"), "dorumi://localhost/other/page.html");
    EXPECT_EQ(shell::app_address("index.html", shell::APP_HTTP_ORIGIN), "http://dorumi.localhost/");
}

// app_request_path keeps percent escapes, query and fragment for the asset lookup, and supplies
// "/" when the path is empty. Addresses off the origin yield "/", including a host that merely
// begins with localhost.
TEST(AppRequestPath, KeepsQueryAndFragmentForTheLookup) {
    const std::pair<const char*, const char*> cases[] = {
        {"dorumi://localhost", "/"},
        {"dorumi://localhost/", "/"},
        {"dorumi://localhost/index%2Ehtml", "/index%2Ehtml"},
        {"dorumi://localhost/index.html?x=1#top", "/index.html?x=1#top"},
        {"dorumi://localhost?x=1", "/?x=1"},
        {"dorumi://localhostile/index.html", "/"},
        {"https://example.com/index.html", "/"},
    };
    for (const auto& [address, path] : cases) EXPECT_EQ(shell::app_request_path(address), path) << address;

    // Under the http origin, the scheme address counts as foreign and yields "/", as does a longer
    // host that begins with dorumi.localhost.
    const std::pair<const char*, const char*> http_cases[] = {
        {"http://dorumi.localhost/", "/"},
        {"http://dorumi.localhost/missing?x=1", "/missing?x=1"},
        {"http://dorumi.localhost.example.com/index.html", "/"},
        {"dorumi://localhost/other.html", "/"},
    };
    for (const auto& [address, path] : http_cases)
        EXPECT_EQ(shell::app_request_path(address, shell::APP_HTTP_ORIGIN), path) << address;
}

// Both forms of the app origin: WebKit's own scheme, and the http origin of the system web view,
// where a look-alike host is a web address like any other.
TEST(DecideNavigation, StaysOnTheAppOriginAndNeverOpensASecondWindow) {
    constexpr std::string_view SCHEME = shell::APP_ORIGIN;
    constexpr std::string_view HTTP = shell::APP_HTTP_ORIGIN;
    // Same-origin addresses stay, except a new-window request, which is ignored. In these cases,
    // foreign http, https and mailto addresses open externally only with a user gesture, whatever
    // the new_window flag. file, javascript, about and empty addresses are always ignored. On the
    // http origin, a look-alike host opens externally with a gesture and is ignored without one.
    const struct {
        std::string_view origin;
        const char* address;
        bool user_gesture;
        bool new_window;
        Navigation expected;
    } cases[] = {
        {SCHEME, "dorumi://localhost/", false, false, Navigation::stay},
        {SCHEME, "dorumi://localhost/index.html?x=1", true, false, Navigation::stay},
        {SCHEME, "dorumi://localhost/", true, true, Navigation::ignore},
        {SCHEME, "dorumi://localhost.example.com/", true, false, Navigation::ignore},
        {SCHEME, "https://example.com/tools", true, false, Navigation::open_externally},
        {SCHEME, "https://example.com/tools", true, true, Navigation::open_externally},
        {SCHEME, "HTTP://example.com/", true, true, Navigation::open_externally},
        {SCHEME, "mailto:someone@example.com", true, false, Navigation::open_externally},
        {SCHEME, "https://example.com/", false, false, Navigation::ignore},
        {SCHEME, "https://example.com/", false, true, Navigation::ignore},
        {SCHEME, "file:///etc/passwd", true, false, Navigation::ignore},
        {SCHEME, "javascript:alert(1)", true, true, Navigation::ignore},
        {SCHEME, "about:blank", false, false, Navigation::ignore},
        {SCHEME, "", true, false, Navigation::ignore},
        {HTTP, "http://dorumi.localhost/", false, false, Navigation::stay},
        {HTTP, "http://dorumi.localhost/index.html#top", true, false, Navigation::stay},
        {HTTP, "http://dorumi.localhost/", true, true, Navigation::ignore},
        {HTTP, "http://dorumi.localhost.example.com/", false, false, Navigation::ignore},
        {HTTP, "http://dorumi.localhost.example.com/", true, false, Navigation::open_externally},
        {HTTP, "dorumi://localhost/", false, false, Navigation::ignore},
    };
    // Each failure prints all four inputs.
    for (const auto& c : cases) {
        EXPECT_EQ(shell::decide_navigation(c.address, c.user_gesture, c.new_window, c.origin), c.expected)
            << c.origin << " " << c.address << " gesture=" << c.user_gesture
            << " new_window=" << c.new_window;
    }
}

}  // namespace
