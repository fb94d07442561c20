// When a page whose process died is brought back, and when the shell stops trying.

#include "shell/recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using shell::Recovery;
using std::chrono::seconds;

TEST(PageRecovery, GivesUpOnlyWhenFailuresComeBackWithinTheWindow) {
    struct Case {
        const char* name;
        std::vector<int> at;  // seconds since start, one failure each
        std::vector<Recovery> expected;
    };
    const auto R = Recovery::reload;
    const auto G = Recovery::give_up;
    const Case cases[] = {
        {"one failure", {0}, {R}},
        {"two at once", {0, 0}, {R, R}},
        {"three at once", {0, 0, 0}, {R, R, G}},
        {"three within a minute", {0, 30, 59}, {R, R, G}},
        {"the first has aged out by exactly a minute", {0, 30, 60}, {R, R, R}},
        {"now and then, forever", {0, 50, 110, 170, 230, 290}, {R, R, R, R, R, R}},
        {"a quiet spell, then a burst", {0, 100, 101, 102}, {R, R, R, G}},
        {"two old ones do not count toward a new pair", {0, 1, 200, 201}, {R, R, R, R}},
    };
    for (const auto& c : cases) {
        shell::PageRecovery recovery;
        const auto start = shell::PageRecovery::Clock::time_point{} + std::chrono::hours(1);
        for (std::size_t i = 0; i < c.at.size(); ++i)
            EXPECT_EQ(recovery.on_failure(start + seconds(c.at[i])), c.expected[i]) << c.name << ", failure " << i + 1;
    }
}

TEST(PageRecovery, FailureTextSaysThePageKeptEndingAndHow) {
    const auto text = shell::page_recovery_failure_text("the web process crashed");
    EXPECT_NE(text.find("kept ending"), std::string::npos) << text;
    EXPECT_NE(text.find("the web process crashed"), std::string::npos) << text;
}

}  // namespace
