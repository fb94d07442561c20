// Any address the web view may ask the app scheme for: the lookup must neither crash nor look for
// a key that is not an absolute, well-formed text, and while the page is there it always answers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "shell/navigation.h"
#include "shell/scheme.h"
#include "shell/text.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

class TableAssets final : public shell::Assets {
public:
    void setup() override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto it = files_.find(std::string(key));
        if (it == files_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
        return {};
    }
    std::vector<shell::CspHash> csp_hashes(std::string_view) const override { return {}; }

private:
    std::map<std::string, std::string, std::less<>> files_{
        {"/index.html", "<!doctype html><p>page</p>"}, {"/style.css", "p{}"}, {"/latin1.html", "caf\xe9"},
        {"/docs/index.html", "<html>docs</html>"},     {"/한글.txt", "text"},
    };
};

bool is_utf8(std::string_view text) {
    return shell::decode_utf8_lossy(text) == text;
}

void check(const shell::Assets& assets, std::string_view address) {
    const std::string path = shell::app_request_path(address);
    require(path.starts_with('/'));

    const std::string key = shell::asset_key_for_path(path);
    require(key.starts_with('/') && is_utf8(key));
    // Query and fragment never reach the key; only their percent-encoded forms may.
    if (path.find('%') == std::string::npos) require(key.find_first_of("?#") == std::string::npos);

    const auto response = shell::serve_app_request(assets, path);
    require(response.has_value());
    require(response->key == key || response->key == key + ".html" || response->key == key + "/index.html" ||
            response->key == "/index.html");
    if (response->key.ends_with(".html")) {
        require(is_utf8(
            std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size())));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TableAssets assets;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(assets, input);
    check(assets, std::string(shell::APP_ORIGIN) + std::string(input));
    return 0;
}
