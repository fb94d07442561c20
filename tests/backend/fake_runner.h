/*
 * FakeRunner hands out a ToolRunner lambda that records each call as the program name followed by
 * its arguments. It answers with the next scripted outcome in queue order, or with a "no outcome
 * scripted" failure once the queue is empty. Tests script outcomes with exited and cannot_run,
 * then compare calls with the runs they expect. The lambda captures this, so the FakeRunner must
 * outlive every runner taken from it.
 */
#pragma once
// A tool runner that answers from a script of outcomes and records every run it was asked for.

#include <deque>
#include <string>
#include <vector>

#include "src/commands.h"

namespace dorumi::testing {

class FakeRunner {
public:
    explicit FakeRunner(std::deque<platform::RunOutcome> outcomes = {}) : outcomes_(std::move(outcomes)) {}

    ToolRunner runner() {
        return [this](std::string_view name, const std::vector<std::string>& args) -> platform::RunOutcome {
            std::vector<std::string> call{std::string(name)};
            call.insert(call.end(), args.begin(), args.end());
            calls.push_back(std::move(call));
            if (outcomes_.empty()) return platform::unexpected(std::string("no outcome scripted"));
            auto outcome = std::move(outcomes_.front());
            outcomes_.pop_front();
            return outcome;
        };
    }

    std::vector<std::vector<std::string>> calls;

private:
    std::deque<platform::RunOutcome> outcomes_;
};

// The scripted process ran and ended with this code, where nullopt is how the tests stand for an
// end by signal; standard error is always empty.
inline platform::RunOutcome exited(std::optional<int> code, std::string out = {}) {
    return platform::ProcessResult{code, std::move(out), {}};
}

inline platform::RunOutcome cannot_run(std::string text) {
    return platform::unexpected(std::move(text));
}

}  // namespace dorumi::testing
