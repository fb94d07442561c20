// Both commands against fixture tools, through real process creation.

#include <gtest/gtest.h>

#include "src/commands.h"
#include "tests/backend/temp_folder.h"

namespace {

using dorumi::testing::read_file;
using dorumi::testing::TempFolder;

// The runner searches only the given folder, so only fixture tools written there can be found, and
// a folder that does not exist finds nothing.
dorumi::ToolRunner runner_in(const std::filesystem::path& folder) {
    return [folder](std::string_view name, const std::vector<std::string>& args) {
        return platform::run_program(name, args, {folder});
    };
}

// The fixture logs each run's words and exits with the code given for its power source.
void write_logging_tool(const TempFolder& folder, int ac_code, int dc_code) {
    // Each run appends its arguments to "log", each followed by "|", then a newline. It writes a
    // line to each stream and exits with the code chosen by its second word; any other second word
    // exits 9.
    folder.write_tool("powercfg", "printf '%s|' \"$@\" >> '" + (folder.path() / "log").string() +
                                      "'\necho >> '" + (folder.path() / "log").string() +
                                      "'\necho 'some output'; echo 'some error' >&2\n"
                                      "case \"$2\" in monitor-timeout-ac) exit " +
                                      std::to_string(ac_code) + ";; monitor-timeout-dc) exit " +
                                      std::to_string(dc_code) + ";; esac\nexit 9");
}

// For each pair of exit codes, the log must show both the ac run and the dc run, so a failing
// first run still leads to the second.
TEST(CommandsWithTools, ChangeMakesBothRunsWhateverTheFirstEndedWith) {
    struct Case {
        int ac_code;
        int dc_code;
        bool ok;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 2, false}};
    for (const auto& c : cases) {
        TempFolder folder;
        write_logging_tool(folder, c.ac_code, c.dc_code);
        // The minutes value reaches the tool as the decimal text "15", as the expected log shows.
        auto result = dorumi::set_monitor_timeout(15, runner_in(folder.path()));
        EXPECT_EQ(result.ok(), c.ok) << c.ac_code << "/" << c.dc_code;
        EXPECT_EQ(read_file(folder.path() / "log"),
                  "/change|monitor-timeout-ac|15|\n/change|monitor-timeout-dc|15|\n");
    }
}

// With the tool folder missing, both commands pass run_program's "program not found" text on as
// their error. The change stops after one failed start.
TEST(CommandsWithTools, NoToolMeansNotFoundAndNoSecondRun) {
    TempFolder folder;
    EXPECT_EQ(dorumi::set_monitor_timeout(15, runner_in(folder.path() / "nothing-here")),
              shell::CommandResult::error("program not found"));
    EXPECT_EQ(dorumi::get_current_timeout(runner_in(folder.path() / "nothing-here")),
              shell::CommandResult::error("program not found"));
}

// The fixture exits 7 unless its arguments are exactly the query. The query still reads the AC
// index although the tool exits 1 and writes to stderr: 0x00000e10 is 3600 seconds, answered as
// "60".
TEST(CommandsWithTools, QueryReadsTheReportOfAFailingTool) {
    TempFolder folder;
    folder.write_tool("powercfg",
                      "[ \"$*\" = '/query SCHEME_CURRENT SUB_VIDEO VIDEOIDLE' ] || exit 7\n"
                      "printf 'Current AC Power Setting Index: 0x00000e10\\r\\n'; echo oops >&2; exit 1");
    EXPECT_EQ(dorumi::get_current_timeout(runner_in(folder.path())), shell::CommandResult::success("60"));
}

}  // namespace
