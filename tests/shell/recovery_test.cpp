// When a page whose process died or hangs is brought back, when it is left alone, and when the
// shell stops trying.

#include "shell/recovery.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <vector>

namespace shell {

// Named in a failure's message.
void PrintTo(Recovery recovery, std::ostream* out) {
    // Names each enumerator. Any other value prints its number, so a failing comparison stays
    // readable.
    switch (recovery) {
        case Recovery::leave_alone:
            *out << "leave_alone";
            return;
        case Recovery::reload:
            *out << "reload";
            return;
        case Recovery::give_up:
            *out << "give_up";
            return;
    }
    *out << "Recovery(" << static_cast<int>(recovery) << ")";
}

}  // namespace shell

namespace {

using shell::Recovery;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One-letter aliases keep the expected columns in the case tables aligned.
const auto L = Recovery::leave_alone;
const auto R = Recovery::reload;
const auto G = Recovery::give_up;

// A fixed instant, one hour after the clock's epoch, from which every case measures its times.
shell::PageRecovery::Clock::time_point start() {
    return shell::PageRecovery::Clock::time_point{} + std::chrono::hours(1);
}

// The third exit within a minute gives up. An exit exactly 60 s after an earlier one no longer
// counts it, so {0, 30, 60} reloads all three. Exits spaced 50 to 60 s apart never give up, and
// old exits do not join a later pair.
TEST(PageRecovery, GivesUpOnlyWhenExitsComeBackWithinTheWindow) {
    struct Case {
        const char* name;
        std::vector<int> at;  // seconds since start, one exit each
        std::vector<Recovery> expected;
    };
    const Case cases[] = {
        {"one exit", {0}, {R}},
        {"two at once", {0, 0}, {R, R}},
        {"three at once", {0, 0, 0}, {R, R, G}},
        {"three within a minute", {0, 30, 59}, {R, R, G}},
        {"the first has aged out by exactly a minute", {0, 30, 60}, {R, R, R}},
        {"now and then, forever", {0, 50, 110, 170, 230, 290}, {R, R, R, R, R, R}},
        {"a quiet spell, then a burst", {0, 100, 101, 102}, {R, R, R, G}},
        {"two old ones do not count toward a new pair", {0, 1, 200, 201}, {R, R, R, R}},
    };
    for (const auto& c : cases) {
        // A fresh PageRecovery per case, so no exit history carries over between cases.
        shell::PageRecovery recovery;
        for (std::size_t i = 0; i < c.at.size(); ++i)
            EXPECT_EQ(recovery.on_exit(start() + seconds(c.at[i])), c.expected[i])
                << c.name << ", exit " << i + 1;
    }
}

// Which method a report is fed to: on_unresponsive for a hang, on_exit for an exit.
enum class Kind { hang, exit };

struct Report {
    int at_ms;
    Kind kind;
    Recovery expected;
};

// A hang reported every `every_ms` from `from_ms` up to `to_ms`, reloaded at the reports listed.
std::vector<Report> hang(int from_ms, int to_ms, int every_ms, std::set<int> reloaded_at_ms = {}) {
    // Emits a hang report every every_ms from from_ms through to_ms inclusive. For example,
    // hang(0, 5000, 2500) gives reports at 0, 2500 and 5000, each expecting leave_alone unless its
    // time is listed.
    std::vector<Report> reports;
    for (int at = from_ms; at <= to_ms; at += every_ms)
        reports.push_back({at, Kind::hang, reloaded_at_ms.count(at) ? R : L});
    return reports;
}

// Joins report lists, so a case reads as one timeline.
std::vector<Report> operator+(std::vector<Report> first, const std::vector<Report>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A single exit report at at_ms that expects the given outcome.
std::vector<Report> exit_at(int at_ms, Recovery expected) {
    return {{at_ms, Kind::exit, expected}};
}

// From these cases: reports 9 s apart belong to one hang, while 10 s apart or a 10 s pause starts
// a new one. A hang is reloaded once it has lasted 30 s, and again 30 s after that, for example at
// 30000 and 60000 ms. An exit ends the hang. Reloads for hangs never count toward giving up, so
// three exits in 21 s still give up, and a hang after two exits is only reloaded, at 32000 ms.
TEST(PageRecovery, AHangIsLeftAloneUntilItHasLastedHalfAMinuteAndNeverGivesUp) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
    };
    const Case cases[] = {
        {"one report", hang(0, 0, 1)},
        {"every 2.5 s for 12 s", hang(0, 12000, 2500)},
        {"until just short of 30 s", hang(0, 27500, 2500) + hang(29999, 29999, 1)},
        {"reloaded once when it has lasted 30 s", hang(0, 35000, 2500, {30000})},
        {"reports just under the gap apart are one hang", hang(0, 36000, 9000, {36000})},
        {"reports the gap apart are each a hang of their own", hang(0, 120000, 10000)},
        {"a hang that outlasts its reload is reloaded again 30 s later",
         hang(0, 65000, 2500, {30000, 60000})},
        {"a pause of the gap ends the hang; the next counts afresh",
         hang(0, 20000, 2500) + hang(30000, 55000, 2500) + hang(60000, 60000, 1, {60000})},
        {"the process that hung exits: a later hang counts from its own start",
         hang(0, 25000, 2500) + exit_at(26000, R) + hang(28000, 55000, 2500) +
             hang(58000, 58000, 1, {58000})},
        {"hangs do not count toward giving up", hang(0, 5000, 2500) + exit_at(6000, R) +
                                                    hang(7000, 12000, 2500) + exit_at(13000, R) +
                                                    hang(14000, 20000, 2500) + exit_at(21000, G)},
        {"two exits and a long hang within a minute: no give-up",
         exit_at(0, R) + exit_at(1000, R) + hang(2000, 40000, 2000, {32000})},
    };
    for (const auto& c : cases) {
        shell::PageRecovery recovery;
        for (const Report& report : c.reports) {
            const auto now = start() + milliseconds(report.at_ms);
            // Feeds each report to on_unresponsive or on_exit at its own time.
            const Recovery got =
                report.kind == Kind::hang ? recovery.on_unresponsive(now) : recovery.on_exit(now);
            EXPECT_EQ(got, report.expected) << c.name << ", the report at " << report.at_ms << " ms";
        }
    }
}

// The failure text must contain "kept ending" and the reason passed in, word for word.
TEST(PageRecovery, FailureTextSaysThePageKeptEndingAndHow) {
    const auto text = shell::page_recovery_failure_text("the web process crashed");
    EXPECT_NE(text.find("kept ending"), std::string::npos) << text;
    EXPECT_NE(text.find("the web process crashed"), std::string::npos) << text;
}

}  // namespace
