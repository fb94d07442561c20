// Routing page calls: exact names, argument refusals, and answers as JSON strings.

#include <gtest/gtest.h>

#include "src/commands.h"
#include "tests/backend/fake_runner.h"

namespace {

using dorumi::testing::cannot_run;
using dorumi::testing::exited;
using dorumi::testing::FakeRunner;

// Collects every Response delivered through the reply slot, so a test can count answers and read
// them.
struct Call {
    std::vector<shell::Response> answers;

    // Builds a call record with the name, the payload and a reply handle on a slot that appends to
    // answers. It returns route_command_with's verdict on whether the name was taken, with the
    // fake's runner in place of real processes.
    bool route(std::string name, shell::Payload payload, dorumi::testing::FakeRunner& fake) {
        auto slot =
            std::make_shared<shell::AnswerSlot>([this](const shell::Response& r) { answers.push_back(r); });
        shell::CallRecord record{name, std::move(payload), shell::ReplyHandle(slot, name, 7, 8),
                                 std::nullopt};
        return dorumi::route_command_with(std::move(record), fake.runner());
    }
};

// Names are matched exactly on their full length: case, surrounding spaces, an embedded NUL kept
// by the "s literals, one letter more or less, dashes and a plugin-style name are all turned down.
// Nothing is answered and nothing runs.
TEST(Router, NamesItDoesNotTakeStayUnanswered) {
    using namespace std::string_literals;
    const std::string names[] = {
        "",
        "Get_current_timeout",
        "SET_MONITOR_TIMEOUT",
        " get_current_timeout",
        "get_current_timeout ",
        "get_current_timeout\0"s,
        "get_current_timeou\0"s,
        "\0et_current_timeout"s,
        "get_current_timeou",
        "set_monitor_timeoutt",
        "get-current-timeout",
        "plugin:app|version",
    };
    for (const auto& name : names) {
        FakeRunner fake;
        Call call;
        EXPECT_FALSE(call.route(name, nlohmann::json{{"minutes", 1}}, fake)) << name;
        EXPECT_TRUE(call.answers.empty()) << name;
        EXPECT_TRUE(fake.calls.empty()) << name;
    }
}

// The query is taken whatever it carries, bytes included. It runs once and answers the JSON string
// "10", since 0x258 is 600 seconds.
TEST(Router, QueryIgnoresWhateverTheCallCarries) {
    const shell::Payload payloads[] = {
        nlohmann::json(),
        nlohmann::json::object(),
        nlohmann::json{{"minutes", "ten"}, {"x", 1}},
        nlohmann::json::array({1, 2}),
        shell::RawBytes{0xFF, 0x00},
    };
    for (const auto& payload : payloads) {
        FakeRunner fake({exited(0, "Current AC Power Setting Index: 0x00000258\r\n")});
        Call call;
        EXPECT_TRUE(call.route("get_current_timeout", payload, fake));
        ASSERT_EQ(call.answers.size(), 1u);
        EXPECT_TRUE(call.answers[0].ok);
        EXPECT_EQ(call.answers[0].json, R"("10")");
        EXPECT_EQ(fake.calls.size(), 1u);
    }
}

// The extra key is ignored. Both runs are made, and the first one's last argument is the "5" read
// from the payload.
TEST(Router, ChangeRunsWithTheMinutesRead) {
    FakeRunner fake({exited(0), exited(0)});
    Call call;
    EXPECT_TRUE(call.route("set_monitor_timeout", nlohmann::json{{"minutes", 5}, {"extra", "x"}}, fake));
    ASSERT_EQ(call.answers.size(), 1u);
    EXPECT_TRUE(call.answers[0].ok);
    EXPECT_EQ(nlohmann::json::parse(call.answers[0].json), "5" + std::string(dorumi::OFF_AFTER_FORMAT));
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].back(), "5");
}

// Each bad payload is still taken (true) but answered with ok false. The answer text starts with
// the reader's prefix, and no tool runs.
TEST(Router, RefusedArgumentsAreRejectedAndNothingRuns) {
    const shell::Payload payloads[] = {
        nlohmann::json::object(),
        nlohmann::json{{"minutes", 4294967296ull}},
        nlohmann::json{{"minutes", "10"}},
        shell::RawBytes{'1', '0'},
    };
    for (const auto& payload : payloads) {
        FakeRunner fake;
        Call call;
        EXPECT_TRUE(call.route("set_monitor_timeout", payload, fake));
        ASSERT_EQ(call.answers.size(), 1u);
        EXPECT_FALSE(call.answers[0].ok);
        EXPECT_EQ(nlohmann::json::parse(call.answers[0].json)
                      .get<std::string>()
                      .rfind("invalid args `minutes` for command `set_monitor_timeout`: ", 0),
                  0u);
        // Arguments are refused before any run, so the fake with no scripted outcomes was never
        // called.
        EXPECT_TRUE(fake.calls.empty());
    }
}

// Texts travel as JSON strings: whatever a command answers reaches the page unchanged.
TEST(Router, AnswerTextsSurviveTheTrip) {
    // The text of a run that could not start becomes the failed answer. After JSON parsing it must
    // equal the original, with its quotes, backslash, CR LF, tab, control byte and Korean intact.
    const std::string awkward = "\"따옴표\" \\ back\r\nslash\ttab \x01 끝";
    FakeRunner fake({cannot_run(awkward)});
    Call call;
    EXPECT_TRUE(call.route("get_current_timeout", nlohmann::json::object(), fake));
    ASSERT_EQ(call.answers.size(), 1u);
    EXPECT_FALSE(call.answers[0].ok);
    EXPECT_EQ(nlohmann::json::parse(call.answers[0].json), awkward);
}

}  // namespace
