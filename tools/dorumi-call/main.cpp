// Hands one command call to the access gate and the router exactly as the shell does and prints
// the answer, for tests and for trying the commands by hand.
//
//   dorumi-call NAME [ARGS_JSON]
//   dorumi-call NAME --bytes TEXT
//
// Prints `resolve JSON` or `reject JSON`, JSON being the answer as the page receives it.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "settings/context.h"
#include "shell/invoke.h"
#include "src/commands.h"

namespace {

int usage() {
    std::fputs(
        "usage: dorumi-call NAME [ARGS_JSON]\n"
        "       dorumi-call NAME --bytes TEXT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) return usage();
    const std::string name = argv[1];

    // Without an argument object the shell's page-side call sends an empty one.
    shell::Payload payload = nlohmann::json::object();
    if (argc == 3) {
        auto parsed = nlohmann::json::parse(argv[2], nullptr, false);
        if (parsed.is_discarded()) {
            std::fprintf(stderr, "dorumi-call: ARGS_JSON is not JSON: %s\n", argv[2]);
            return usage();
        }
        payload = std::move(parsed);
    } else if (argc == 4) {
        if (std::string_view(argv[2]) != "--bytes") return usage();
        std::string_view text(argv[3]);
        payload = shell::RawBytes(text.begin(), text.end());
    }

    std::optional<shell::Response> response;
    auto slot = std::make_shared<shell::AnswerSlot>([&](const shell::Response& r) { response = r; });
    shell::CallRecord call{name, std::move(payload), shell::ReplyHandle(slot, name, 1, 2), std::nullopt};

    const auto context = dorumi::build_application_context(page_asset_table());
    if (auto refusal = context.access.refusal(name)) {
        call.reply.reject(*refusal);
    } else if (!dorumi::route_command(std::move(call))) {
        shell::ReplyHandle(slot, name, 1, 2).reject("Command " + name + " not found");
    }
    if (!response) {
        std::fputs("dorumi-call: the call was not answered\n", stderr);
        return 1;
    }
    std::printf("%s %s\n", response->ok ? "resolve" : "reject", response->json.c_str());
    return 0;
}
