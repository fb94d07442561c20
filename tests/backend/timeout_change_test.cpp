// The outcome table of a change: two runs, only their exit codes and failures decide.

#include <gtest/gtest.h>

#include "src/commands.h"
#include "tests/backend/fake_runner.h"

namespace {

using dorumi::testing::cannot_run;
using dorumi::testing::exited;
using dorumi::testing::FakeRunner;
using shell::CommandResult;

// A change is expected to run the ac switch and then the dc switch, both with the same minutes
// text.
std::vector<std::vector<std::string>> both_runs(const std::string& minutes) {
    return {{"powercfg", "/change", "monitor-timeout-ac", minutes},
            {"powercfg", "/change", "monitor-timeout-dc", minutes}};
}

// The answer when every run started but at least one of them did not exit 0, whatever the tools
// wrote.
const CommandResult CHANGE_FAILED = CommandResult::error(std::string(dorumi::CHANGE_FAILED_TEXT));

struct ChangeCase {
    const char* what;
    std::uint32_t minutes;
    std::deque<platform::RunOutcome> outcomes;
    CommandResult expected;
    // How many of the two expected runs actually happen: 1 when the first run cannot start.
    std::size_t runs;
};

TEST(SetMonitorTimeout, OutcomeTable) {
    // A first run that cannot start stops the change with its own text. A second run that cannot
    // start wins with its text, even after a failed first. When both start, any nonzero exit or
    // end by signal gives CHANGE_FAILED. Otherwise 0 minutes answers NEVER_OFF_TEXT, and any other
    // value answers its digits followed by OFF_AFTER_FORMAT.
    const ChangeCase cases[] = {
        {"first cannot be made",
         10,
         {cannot_run("program not found")},
         CommandResult::error("program not found"),
         1},
        {"second cannot be made",
         10,
         {exited(0), cannot_run("Permission denied (os error 13)")},
         CommandResult::error("Permission denied (os error 13)"),
         2},
        {"second cannot be made after a failed first",
         10,
         {exited(1), cannot_run("Exec format error (os error 8)")},
         CommandResult::error("Exec format error (os error 8)"),
         2},
        {"never", 0, {exited(0), exited(0)}, CommandResult::success(std::string(dorumi::NEVER_OFF_TEXT)), 2},
        {"ten minutes",
         10,
         {exited(0), exited(0)},
         CommandResult::success("10" + std::string(dorumi::OFF_AFTER_FORMAT)),
         2},
        {"largest value",
         4294967295u,
         {exited(0), exited(0)},
         CommandResult::success("4294967295" + std::string(dorumi::OFF_AFTER_FORMAT)),
         2},
        {"first fails, second still made", 10, {exited(1), exited(0)}, CHANGE_FAILED, 2},
        {"second fails", 10, {exited(0), exited(2)}, CHANGE_FAILED, 2},
        {"both fail", 10, {exited(5), exited(5)}, CHANGE_FAILED, 2},
        {"first ended by a signal", 10, {exited(std::nullopt), exited(0)}, CHANGE_FAILED, 2},
        {"second ended by a signal", 10, {exited(0), exited(std::nullopt)}, CHANGE_FAILED, 2},
        {"what the tool writes does not matter",
         1,
         {exited(0, "Error: 0x00000005"), exited(0, "failed")},
         CommandResult::success("1" + std::string(dorumi::OFF_AFTER_FORMAT)),
         2},
    };
    for (const auto& c : cases) {
        FakeRunner fake(c.outcomes);
        EXPECT_EQ(dorumi::set_monitor_timeout(c.minutes, fake.runner()), c.expected) << c.what;
        auto expected_calls = both_runs(std::to_string(c.minutes));
        // Cutting the expected list to c.runs drops the dc call in the case that stops after one
        // run.
        expected_calls.resize(c.runs);
        EXPECT_EQ(fake.calls, expected_calls) << c.what;
    }
}

TEST(SetMonitorTimeout, AnswerLengths) {
    struct Case {
        std::uint32_t minutes;
        std::size_t bytes;
    } cases[] = {{0, 51}, {1, 53}, {10, 54}, {4294967295u, 62}};
    for (const auto& c : cases) {
        FakeRunner fake({exited(0), exited(0)});
        EXPECT_EQ(dorumi::set_monitor_timeout(c.minutes, fake.runner()).text().size(), c.bytes) << c.minutes;
    }
    EXPECT_EQ(dorumi::CHANGE_FAILED_TEXT.size(), 83u);
}

}  // namespace
