// dorumi-asset KEY
// Writes the body that the app scheme answers for the request path KEY, byte for byte.

#include <cstdio>

#include "shell/assets.h"
#include "shell/scheme.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: dorumi-asset KEY\n", stderr);
        return 2;
    }
#ifdef _WIN32
    // Text mode would turn every line feed of the page into two bytes.
    _setmode(_fileno(stdout), _O_BINARY);
#endif

    const shell::EmbeddedAssets assets(page_asset_table());
    const auto response = shell::serve_app_request(assets, argv[1]);
    if (!response) {
        std::fprintf(stderr, "dorumi-asset: nothing is stored for %s\n", argv[1]);
        return 1;
    }
    const auto& body = response->body;
    if (std::fwrite(body.data(), 1, body.size(), stdout) != body.size() || std::fflush(stdout) != 0) {
        std::fputs("dorumi-asset: cannot write the body to standard output\n", stderr);
        return 1;
    }
    return 0;
}
