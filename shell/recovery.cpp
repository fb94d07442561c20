#include "shell/recovery.h"

namespace shell {

Recovery PageRecovery::on_failure(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= WINDOW) recent_.pop_front();
    recent_.push_back(now);
    return recent_.size() >= MAX_FAILURES ? Recovery::give_up : Recovery::reload;
}

std::string page_recovery_failure_text(std::string_view failure) {
    std::string text = "the page's web process kept ending (";
    text += std::to_string(PageRecovery::MAX_FAILURES);
    text += " times within a minute); the last time: ";
    text += failure;
    return text;
}

}  // namespace shell
