// Setting the display idle time-out for mains and battery power.

#include <string>

#include "src/commands.h"

namespace dorumi {

shell::CommandResult set_monitor_timeout(std::uint32_t minutes, const ToolRunner& run) {
    const std::string minutes_text = std::to_string(minutes);

    auto mains = run("powercfg", {"/change", "monitor-timeout-ac", minutes_text});
    if (!mains) return shell::CommandResult::error(std::move(mains).error());
    // Battery power is set even when mains power failed; nothing either run changed is undone.
    auto battery = run("powercfg", {"/change", "monitor-timeout-dc", minutes_text});
    if (!battery) return shell::CommandResult::error(std::move(battery).error());

    // A tool ended by a signal has no exit code, and did not succeed.
    auto succeeded = [](const platform::ProcessResult& run) { return run.exit_code == 0; };
    if (!succeeded(*mains) || !succeeded(*battery)) {
        return shell::CommandResult::error(std::string(CHANGE_FAILED_TEXT));
    }
    if (minutes == 0) return shell::CommandResult::success(std::string(NEVER_OFF_TEXT));
    return shell::CommandResult::success(minutes_text + std::string(OFF_AFTER_FORMAT));
}

shell::CommandResult set_monitor_timeout(std::uint32_t minutes) {
    return set_monitor_timeout(minutes, default_tool_runner());
}

}  // namespace dorumi
