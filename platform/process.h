#pragma once
// Running a tool found by its bare name and capturing what it writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace platform {

struct ProcessResult {
    // Empty when the child did not exit on its own (ended by a signal).
    std::optional<int> exit_code;
    std::string standard_output;
    std::string standard_error;
};

// The error is the failure text shown to the user: "program not found", or the system's
// message followed by " (os error N)".
using RunOutcome = Expected<ProcessResult, std::string>;

// The folders searched for a bare program name, in order. Never the working directory.
std::vector<std::filesystem::path> default_search_folders();

// Standard input is the null device; both output streams are read to their end side by side;
// the environment and working directory are inherited; the wait has no time limit.
RunOutcome run_program(std::string_view name, const std::vector<std::string>& args,
                       const std::vector<std::filesystem::path>& search_folders);

inline RunOutcome run_program(std::string_view name, const std::vector<std::string>& args) {
    return run_program(name, args, default_search_folders());
}

}  // namespace platform
