#pragma once
// The shell's application builder and its build-and-run.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/expected.h"
#include "shell/invoke.h"

namespace dorumi {
struct ApplicationContext;
}

namespace shell {

// Drawn once per run; page calls that do not carry it are dropped.
using InvokeKey = std::array<std::uint8_t, 16>;

class AppBuilder {
public:
    // The shell's defaults: a fresh invoke key, a handler that takes no command, an empty
    // set-up step. Fails only when the random source fails.
    static platform::Expected<AppBuilder, std::string> create();

    // Replaces (and releases) the current handler.
    void invoke_handler(CommandHandler handler) { handler_ = std::move(handler); }

    const InvokeKey& invoke_key() const { return key_; }
    const CommandHandler& handler() const { return handler_; }

private:
    AppBuilder() = default;
    InvokeKey key_{};
    CommandHandler handler_;
};

using RunResult = platform::Expected<std::monostate, std::string>;

// Builds the application and runs its event loop on this thread. On a normal end the loop ends
// the process; an error is returned when the application cannot be built or run.
RunResult build_and_run(AppBuilder builder, dorumi::ApplicationContext context);

}  // namespace shell
