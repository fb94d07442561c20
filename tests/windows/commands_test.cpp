// The two commands through Win32 process creation: against the stand-in powercfg.exe found by the
// program's own lookup, and against fixture tools for the outcomes the stand-in cannot give.
//
// The suites ToolInTheSystemFolder and NoToolAnywhere need powercfg.exe arranged around a copy of
// this program; arranged_run.sh does that and runs them one at a time.

#include "src/commands.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/text.h"
#include "tests/windows/test_support.h"

namespace fs = std::filesystem;
using dorumi::win32_testing::own_folder;
using dorumi::win32_testing::ScopedVariable;
using dorumi::win32_testing::TempFolder;
using shell::CommandResult;

namespace {

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string off_after(const std::string& minutes) {
    return minutes + std::string(dorumi::OFF_AFTER_FORMAT);
}

// Where the default lookup would find powercfg.exe, if anywhere.
std::vector<fs::path> folders_with_the_tool() {
    std::vector<fs::path> found;
    for (const auto& folder : platform::default_search_folders()) {
        if (fs::is_regular_file(folder / "powercfg.exe")) found.push_back(folder);
    }
    return found;
}

fs::path system_folder() {
    wchar_t path[MAX_PATH];
    return fs::path(std::wstring(path, GetSystemDirectoryW(path, MAX_PATH)));
}

// Both commands through the default lookup, against the stand-in, which keeps its setting in a
// state file under XDG_STATE_HOME (a Windows path here).
void query_and_change_through_the_lookup() {
    TempFolder state;
    ScopedVariable state_home(L"XDG_STATE_HOME", state.path().wstring());
    const auto state_file = state.path() / "dorumi-powercfg" / "state";

    // The stand-in starts at 600 seconds on mains power.
    EXPECT_EQ(dorumi::get_current_timeout(), CommandResult::success("10"));

    EXPECT_EQ(dorumi::set_monitor_timeout(1), CommandResult::success(off_after("1")));
    EXPECT_EQ(read_file(state_file), "ac=60\ndc=60\n");
    EXPECT_EQ(dorumi::get_current_timeout(), CommandResult::success("1"));

    EXPECT_EQ(dorumi::set_monitor_timeout(0), CommandResult::success(std::string(dorumi::NEVER_OFF_TEXT)));
    EXPECT_EQ(dorumi::get_current_timeout(), CommandResult::success("0"));

    // More minutes than the tool's seconds can hold: it refuses both runs with a non-zero code.
    EXPECT_EQ(dorumi::set_monitor_timeout(4294967295u),
              CommandResult::error(std::string(dorumi::CHANGE_FAILED_TEXT)));
    EXPECT_EQ(read_file(state_file), "ac=0\ndc=0\n");
}

TEST(ToolBesideTheProgram, CommandsFindItFirstInTheProgramsFolder) {
    const auto found = folders_with_the_tool();
    ASSERT_FALSE(found.empty());
    ASSERT_EQ(found.front(), own_folder()) << "powercfg.exe is built beside the tests";
    query_and_change_through_the_lookup();
}

TEST(ToolInTheSystemFolder, CommandsFindItThere) {
    const auto found = folders_with_the_tool();
    ASSERT_FALSE(found.empty()) << "arranged_run.sh places powercfg.exe in the system folder";
    ASSERT_EQ(found.front(), system_folder());
    query_and_change_through_the_lookup();
}

TEST(NoToolAnywhere, BothCommandsAnswerProgramNotFound) {
    ASSERT_EQ(folders_with_the_tool(), std::vector<fs::path>{});
    // arranged_run.sh starts this program in a folder that holds powercfg.exe, which must not be
    // used.
    wchar_t here[MAX_PATH];
    ASSERT_TRUE(fs::is_regular_file(fs::path(std::wstring(here, GetCurrentDirectoryW(MAX_PATH, here))) /
                                    "powercfg.exe"));

    EXPECT_EQ(dorumi::get_current_timeout(), CommandResult::error("program not found"));
    EXPECT_EQ(dorumi::set_monitor_timeout(10), CommandResult::error("program not found"));
}

dorumi::ToolRunner runner_in(const fs::path& folder) {
    return [folder](std::string_view name, const std::vector<std::string>& args) {
        return platform::run_program(name, args, {folder});
    };
}

TEST(ChangeOutcomes, ExitCodesOfBothRunsDecideTheAnswer) {
    struct Case {
        unsigned long ac_code;
        unsigned long dc_code;
        bool succeeds;
    } cases[] = {
        {0, 0, true},
        {1, 0, false},
        {0, 2, false},
        {1, 1, false},
        // An exit code above the signed range is still not 0.
        {0xC0000005ul, 0, false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.add_fixture("powercfg");
        const auto log = folder.path() / "log";
        ScopedVariable log_file(L"DORUMI_FIXTURE_LOG", log.wstring());
        ScopedVariable ac(L"DORUMI_FIXTURE_EXIT_AC", std::to_wstring(c.ac_code));
        ScopedVariable dc(L"DORUMI_FIXTURE_EXIT_DC", std::to_wstring(c.dc_code));

        const auto answer = dorumi::set_monitor_timeout(15, runner_in(folder.path()));

        EXPECT_EQ(answer, c.succeeds ? CommandResult::success(off_after("15"))
                                     : CommandResult::error(std::string(dorumi::CHANGE_FAILED_TEXT)))
            << c.ac_code << "/" << c.dc_code;
        // The second run is made whatever the first ended with.
        EXPECT_EQ(read_file(log), "/change|monitor-timeout-ac|15|\n/change|monitor-timeout-dc|15|\n");
    }
}

TEST(ChangeOutcomes, AToolThatIsNoProgramGivesTheSystemsMessageAndCode) {
    TempFolder folder;
    std::ofstream(folder.path() / "powercfg.exe") << "not an executable image\r\n";
    const auto expected =
        CommandResult::error(platform::win32::system_message(ERROR_BAD_EXE_FORMAT) + " (os error 193)");

    EXPECT_EQ(dorumi::get_current_timeout(runner_in(folder.path())), expected);
    EXPECT_EQ(dorumi::set_monitor_timeout(10, runner_in(folder.path())), expected);
}

}  // namespace
