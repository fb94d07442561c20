// Any bytes the tool may write: the reader must neither crash nor depend on the line-end style.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto seconds = dorumi::read_display_timeout_seconds(bytes);

    // CR LF line ends must read the same as LF.
    std::string crlf;
    for (char c : bytes) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    if (dorumi::read_display_timeout_seconds(crlf) != seconds) std::abort();
    return 0;
}
