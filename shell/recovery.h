#pragma once
// What the shell does when the process that runs the page ends under it (killed, crashed, out of
// memory). Decided from the failures' times alone, so each edge only reports the failure and does
// what it is told.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace shell {

enum class Recovery {
    reload,   // bring the page back in the same window
    give_up,  // the failure keeps coming back: stop set-up
};

class PageRecovery {
public:
    using Clock = std::chrono::steady_clock;

    // A page that dies this often this fast would otherwise reload forever, burning the machine
    // and showing the user a flicker instead of an error.
    static constexpr std::size_t MAX_FAILURES = 3;
    static constexpr Clock::duration WINDOW = std::chrono::minutes(1);

    Recovery on_failure(Clock::time_point now);

private:
    std::deque<Clock::time_point> recent_;
};

// The set-up failure's text once the shell has given up; `failure` says how the process ended.
std::string page_recovery_failure_text(std::string_view failure);

}  // namespace shell
