#pragma once
// The program's command router and its two display time-out commands.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "shell/invoke.h"

namespace dorumi {

inline constexpr std::string_view UNKNOWN_TIMEOUT_TEXT = "알 수 없음";
inline constexpr std::string_view NEVER_OFF_TEXT = "모니터가 꺼지지 않도록 설정했습니다";
// Follows the minutes directly, with no space.
inline constexpr std::string_view OFF_AFTER_FORMAT = "분 후 모니터가 꺼지도록 설정했습니다";
inline constexpr std::string_view CHANGE_FAILED_TEXT =
    "설정 변경에 실패했습니다. 관리자 권한이 필요할 수 있습니다";

// Runs a tool by its bare name. The commands take one so that tests can point the lookup at a
// folder of fixture tools; the plain overloads use the platform's default folders.
using ToolRunner =
    std::function<platform::RunOutcome(std::string_view name, const std::vector<std::string>& args)>;

ToolRunner default_tool_runner();

// The display idle time-out on mains power, in seconds, from the tool's report: the first line
// holding both "AC" and "0x" whose text after the last "0x" is a 32-bit hexadecimal number.
std::optional<std::uint32_t> read_display_timeout_seconds(std::string_view stdout_bytes);

// Whole minutes in decimal, "0" only for 0 seconds (never); or UNKNOWN_TIMEOUT_TEXT; an error
// only when the tool cannot be run.
shell::CommandResult get_current_timeout(const ToolRunner& run);
shell::CommandResult get_current_timeout();

// Sets mains and battery power to the same time-out; 0 means never.
shell::CommandResult set_monitor_timeout(std::uint32_t minutes, const ToolRunner& run);
shell::CommandResult set_monitor_timeout(std::uint32_t minutes);

// The shell's one command handler: answers the two commands and returns true, or leaves any other
// name unanswered and returns false.
bool route_command(shell::CallRecord call);
bool route_command_with(shell::CallRecord call, const ToolRunner& run);

}  // namespace dorumi
