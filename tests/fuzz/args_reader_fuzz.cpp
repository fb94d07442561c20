// Any payload the page may send: the reader must neither crash nor give a text that cannot travel
// as a JSON string, and must accept only what fits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "shell/args.h"

namespace {

const std::string OPENING = "invalid args `minutes` for command `set_monitor_timeout`: ";

void check(const shell::Payload& payload) {
    auto result = shell::read_u32_argument("set_monitor_timeout", "minutes", payload);
    if (result) {
        const auto& json = std::get<nlohmann::json>(payload);
        const auto& minutes = json.at("minutes");
        if (!minutes.is_number_integer() || minutes.get<std::int64_t>() < 0 ||
            minutes.get<std::uint64_t>() != *result) {
            std::abort();
        }
        return;
    }
    if (result.error().rfind(OPENING, 0) != 0) std::abort();
    // Throws on invalid UTF-8, which the fuzzer reports.
    (void)nlohmann::json(result.error()).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(shell::RawBytes(data, data + size));
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return 0;
    check(nlohmann::json{{"minutes", parsed}});
    check(std::move(parsed));
    return 0;
}
