#include "shell/recovery.h"

namespace shell {

Recovery PageRecovery::on_exit(Clock::time_point now) {
    // The process that hung is gone with it.
    hang_start_.reset();
    while (!exits_.empty() && now - exits_.front() >= WINDOW) exits_.pop_front();
    exits_.push_back(now);
    return exits_.size() >= MAX_EXITS ? Recovery::give_up : Recovery::reload;
}

Recovery PageRecovery::on_unresponsive(Clock::time_point now) {
    if (!hang_start_ || now - last_hang_report_ >= HANG_GAP) hang_start_ = now;
    last_hang_report_ = now;
    if (now - *hang_start_ < HANG_LIMIT) return Recovery::leave_alone;
    // The reloaded page is a new one: should it hang as well, its hang counts from here.
    hang_start_ = now;
    return Recovery::reload;
}

std::string page_recovery_failure_text(std::string_view exit) {
    std::string text = "the page's web process kept ending (";
    text += std::to_string(PageRecovery::MAX_EXITS);
    text += " times within a minute); the last time: ";
    text += exit;
    return text;
}

}  // namespace shell
