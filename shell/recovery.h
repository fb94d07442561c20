#pragma once
// What the shell does when the process that runs the page ends under it (killed, crashed, out of
// memory) or stops responding. Decided from the reports' times alone, so each edge only reports
// what happened and does what it is told.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class Recovery {
    leave_alone,  // the page may yet come back by itself
    reload,       // bring the page back in the same window
    give_up,      // the failure keeps coming back: stop set-up
};

class PageRecovery {
public:
    using Clock = std::chrono::steady_clock;

    // A page that dies this often this fast would otherwise reload forever, burning the machine
    // and showing the user a flicker instead of an error.
    static constexpr std::size_t MAX_EXITS = 3;
    static constexpr Clock::duration WINDOW = std::chrono::minutes(1);
    // A page that hangs is reported again every few seconds for as long as it hangs; reports this
    // close together are one hang.
    static constexpr Clock::duration HANG_GAP = std::chrono::seconds(10);
    // A busy system stalls a page for a while, and a reload would lose what the user was doing;
    // only a hang this long is taken for one that will not pass.
    static constexpr Clock::duration HANG_LIMIT = std::chrono::seconds(30);

    // The page's process ended.
    Recovery on_exit(Clock::time_point now);
    // The page's process was reported unresponsive. Never gives up: a hang ends no program.
    Recovery on_unresponsive(Clock::time_point now);

private:
    std::deque<Clock::time_point> exits_;
    std::optional<Clock::time_point> hang_start_;
    Clock::time_point last_hang_report_{};
};

// The set-up failure's text once the shell has given up; `exit` says how the process ended.
std::string page_recovery_failure_text(std::string_view exit);

}  // namespace shell
