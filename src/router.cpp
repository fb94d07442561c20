// The shell's one command handler.

#include <cstring>

#include "shell/args.h"
#include "src/commands.h"

namespace dorumi {
namespace {

constexpr std::string_view SET_MONITOR_TIMEOUT = "set_monitor_timeout";
constexpr std::string_view GET_CURRENT_TIMEOUT = "get_current_timeout";
static_assert(SET_MONITOR_TIMEOUT.size() == GET_CURRENT_TIMEOUT.size());

// Exact bytes only: no case folding, trimming or normalisation, and a NUL is just another byte.
bool is_name(const std::string& name, std::string_view command) {
    return name.size() == command.size() && std::memcmp(name.data(), command.data(), command.size()) == 0;
}

}  // namespace

bool route_command_with(shell::CallRecord call, const ToolRunner& run) {
    if (call.command.size() != SET_MONITOR_TIMEOUT.size()) return false;

    if (is_name(call.command, SET_MONITOR_TIMEOUT)) {
        auto minutes = shell::read_u32_argument(SET_MONITOR_TIMEOUT, "minutes", call.payload);
        if (!minutes) {
            call.reply.reject(minutes.error());
            return true;
        }
        call.reply.answer(set_monitor_timeout(*minutes, run));
        return true;
    }
    if (is_name(call.command, GET_CURRENT_TIMEOUT)) {
        // Whatever the call carries is not read.
        call.reply.answer(get_current_timeout(run));
        return true;
    }
    return false;
}

bool route_command(shell::CallRecord call) {
    return route_command_with(std::move(call), default_tool_runner());
}

}  // namespace dorumi
