// The portable dispatch of page calls: the run key, malformed messages, the gate, the handler,
// the not-found rejection and one answer a call.

#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/context.h"
#include "shell/app.h"
#include "src/commands.h"
#include "tests/backend/fake_runner.h"

namespace {

using nlohmann::json;
using shell::CallRecord;
using shell::Dispatched;
using shell::Dispatcher;

// The run key the dispatcher under test is built with. It contains both 0x00 and 0xff, so its hex
// form must keep leading zeros and high digits.
constexpr shell::InvokeKey KEY = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff, 0x10, 0x20,
                                  0x30, 0x40, 0x50, 0x60, 0x70, 0xa0, 0xb0, 0xc0};
// The exact text a message's "key" must carry: KEY as lowercase hex, two digits a byte. The
// MALFORMED cases change one digit, the case or the length of this text to show that only this
// spelling passes.
std::string key_text() {
    return "00017f80feff10203040506070a0b0c0";
}

// Builds a message the dispatcher accepts: success callback 11, error callback 12, the right key
// and an empty args object. Tests derive their inputs from it by changing one field. With the
// default name, the default handler takes nothing, so the outcome is not_found.
json well_formed(const std::string& command = "get_current_timeout") {
    return {{"cmd", command}, {"callback", 11}, {"error", 12}, {"key", key_text()}, {"args", json::object()}};
}

// One answer sent to the page: the callback id it went to and the JSON text it carried.
struct Answer {
    std::uint32_t callback;
    std::string json;
};

// Records what reaches the page, the gate and the handler.
class DispatchTest : public testing::Test {
protected:
    // Every answer the dispatcher sent, in order. Each accepted call is expected to add exactly
    // one.
    std::vector<Answer> answers;
    // The names the gate was asked about. It stays empty for dropped messages and for refusals
    // made before the gate.
    std::vector<std::string> gate_calls;
    // Each call the handler received, stored after handler_body ran, so an answer given through
    // its reply is already in answers.
    std::vector<CallRecord> handled;
    // When set, the gate returns this text as its refusal. When unset, the gate lets every name
    // through.
    std::optional<std::string> refuse_with;
    // The handler's behaviour, replaced per test. The default neither answers nor takes the call,
    // so the dispatcher itself answers not found.
    std::function<bool(CallRecord&)> handler_body = [](CallRecord&) { return false; };

    // Built with KEY, a gate that logs each name and returns refuse_with, and a handler that runs
    // handler_body and then records the call. The handler's bool tells the dispatcher whether the
    // call was taken.
    Dispatcher dispatcher{KEY,
                          [this](std::string_view name) {
                              gate_calls.emplace_back(name);
                              return refuse_with;
                          },
                          [this](CallRecord call) {
                              // handler_body runs before the move so that it can answer through
                              // call.reply while the call is still whole.
                              bool taken = handler_body(call);
                              handled.push_back(std::move(call));
                              return taken;
                          }};

    // Passes raw text to the dispatcher, collects every answer it sends, and returns the outcome.
    Dispatched dispatch(const std::string& message) {
        return dispatcher.dispatch(message, [this](std::uint32_t callback, const std::string& text) {
            answers.push_back({callback, text});
        });
    }
    // Serializes with dump, so tests can write messages as JSON objects.
    Dispatched dispatch(const json& message) { return dispatch(message.dump()); }
};

// key_hex must spell each byte as two lowercase digits, so 0x00 gives "00" and 0xfe gives "fe". A
// message key is accepted only when it matches this text exactly.
TEST(KeyHex, IsLowerCaseAndTwoDigitsAByte) {
    EXPECT_EQ(shell::key_hex(KEY), key_text());
}

// A named message the dispatcher must drop. The name becomes the suffix of the test instance.
struct Malformed {
    const char* name;
    std::string message;
};

// Returns a copy of message with field set to value, adding the field if it is absent.
json with(json message, const std::string& field, json value) {
    message[field] = std::move(value);
    return message;
}

// Returns a copy of message without field.
json without(json message, const std::string& field) {
    message.erase(field);
    return message;
}

// Builds depth opening brackets followed by depth closing ones; for example, depth 2 gives "[[]]".
std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Each of these is dropped: never answered, and neither the gate nor the handler sees it.
const Malformed MALFORMED[] = {
    {"empty", ""},
    {"not_json", "get_current_timeout"},
    {"truncated", well_formed().dump().substr(0, 40)},
    {"trailing_text", well_formed().dump() + "x"},
    {"array", json::array({well_formed()}).dump()},
    {"string", json(well_formed().dump()).dump()},
    {"null", "null"},
    {"no_key", without(well_formed(), "key").dump()},
    {"wrong_key", with(well_formed(), "key", "00017f80feff10203040506070a0b0c1").dump()},
    {"key_upper_case", with(well_formed(), "key", "00017F80FEFF10203040506070A0B0C0").dump()},
    {"key_short", with(well_formed(), "key", key_text().substr(0, 30)).dump()},
    {"key_long", with(well_formed(), "key", key_text() + "00").dump()},
    {"key_as_bytes", with(well_formed(), "key", json(std::vector<int>(KEY.begin(), KEY.end()))).dump()},
    {"no_cmd", without(well_formed(), "cmd").dump()},
    {"cmd_number", with(well_formed(), "cmd", 5).dump()},
    {"cmd_null", with(well_formed(), "cmd", nullptr).dump()},
    {"no_callback", without(well_formed(), "callback").dump()},
    {"no_error_callback", without(well_formed(), "error").dump()},
    {"callback_negative", with(well_formed(), "callback", -1).dump()},
    {"callback_fraction", with(well_formed(), "callback", 1.5).dump()},
    {"callback_above_u32", with(well_formed(), "callback", 4294967296ULL).dump()},
    {"callback_string", with(well_formed(), "error", "12").dump()},
    {"no_payload", without(well_formed(), "args").dump()},
    {"args_and_bytes", with(well_formed(), "bytes", "").dump()},
    {"bytes_not_string", with(without(well_formed(), "args"), "bytes", json::array({1, 2})).dump()},
    {"bytes_bad_length", with(without(well_formed(), "args"), "bytes", "AAE").dump()},
    {"bytes_bad_digit", with(without(well_formed(), "args"), "bytes", "AA*=").dump()},
    {"bytes_padding_inside", with(without(well_formed(), "args"), "bytes", "AA==AAAA").dump()},
    {"invalid_utf8",
     "{\"cmd\":\"\xff\",\"callback\":1,\"error\":2,\"key\":\"" + key_text() + "\",\"args\":{}}"},
    {"lone_surrogate",
     "{\"cmd\":\"\\ud800\",\"callback\":1,\"error\":2,\"key\":\"" + key_text() + "\",\"args\":{}}"},
    {"nested_too_deep", with(well_formed(), "args", json::parse(nested_arrays(200))).dump()},
    {"nested_very_deep", "{\"cmd\":\"x\",\"callback\":1,\"error\":2,\"key\":\"" + key_text() +
                             "\",\"args\":" + nested_arrays(1'000'000) + "}"},
};

// Lets gtest report a failing case by its name rather than its message, which for nested_very_deep
// is two million characters.
void PrintTo(const Malformed& message, std::ostream* out) {
    *out << message.name;
}

// Runs the DispatchTest fixture once for each MALFORMED entry.
class Dropped : public DispatchTest, public testing::WithParamInterface<Malformed> {};

// A dropped message leaves every recorder empty. Even its error callback gets no reply, and
// neither the gate nor the handler runs.
TEST_P(Dropped, NeverAnsweredNeverHandled) {
    EXPECT_EQ(dispatch(GetParam().message), Dispatched::dropped);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(gate_calls.empty());
    EXPECT_TRUE(handled.empty());
}

// Names each instance after its case, for example Messages/Dropped.key_short.
INSTANTIATE_TEST_SUITE_P(Messages, Dropped, testing::ValuesIn(MALFORMED),
                         [](const auto& info) { return std::string(info.param.name); });

// Arguments nested 100 deep pass, while 200 deep (nested_too_deep) is dropped, so the depth limit
// lies between the two. Name "x" is not taken, so the handler is called once and the outcome is
// not_found.
TEST_F(DispatchTest, ArgumentsNestedWithinTheLimitArePassedOn) {
    handler_body = [](CallRecord&) { return false; };
    EXPECT_EQ(dispatch(with(well_formed("x"), "args", json::parse(nested_arrays(100)))),
              Dispatched::not_found);
    ASSERT_EQ(handled.size(), 1u);
}

// A refusal is answered on error callback 12 with the gate's text encoded as a JSON string. The
// handler is never called.
TEST_F(DispatchTest, GateRefusalRejectsBeforeTheHandler) {
    refuse_with = "Command plugin:window|close not allowed by ACL";
    EXPECT_EQ(dispatch(well_formed("plugin:window|close")), Dispatched::refused);
    EXPECT_EQ(gate_calls, std::vector<std::string>{"plugin:window|close"});
    EXPECT_TRUE(handled.empty());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callback, 12u);
    EXPECT_EQ(answers[0].json, json("Command plugin:window|close not allowed by ACL").dump());
}

// With no refusal set, the gate lets this name through. The dispatcher still answers not found on
// its own, without calling the handler.
TEST_F(DispatchTest, BuiltInNamesThatPassTheGateNeverReachTheHandler) {
    EXPECT_EQ(dispatch(well_formed("plugin:core|fetch_channel_data")), Dispatched::not_found);
    EXPECT_TRUE(handled.empty());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].json, json("Command plugin:core|fetch_channel_data not found").dump());
}

// handler_body answers through the call's reply and returns true, so the outcome is handled.
TEST_F(DispatchTest, HandlerGetsTheCallAsSent) {
    handler_body = [](CallRecord& call) {
        call.reply.answer(shell::CommandResult::success("10"));
        return true;
    };
    json message = with(well_formed("set_monitor_timeout"), "args", {{"minutes", 10}, {"other", "x"}});
    // These are the largest and smallest uint32 values, the bounds of accepted callback ids. Just
    // outside them, 4294967296 and -1 are dropped in MALFORMED.
    message["callback"] = 4294967295u;
    message["error"] = 0;
    EXPECT_EQ(dispatch(message), Dispatched::handled);

    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].command, "set_monitor_timeout");
    // Object args arrive as the json alternative of payload, keys the command does not use
    // included.
    EXPECT_EQ(std::get<json>(handled[0].payload), json({{"minutes", 10}, {"other", "x"}}));
    EXPECT_EQ(handled[0].reply.success_callback(), 4294967295u);
    EXPECT_EQ(handled[0].reply.error_callback(), 0u);
    // Nothing on this path fills in permissions.
    EXPECT_FALSE(handled[0].permissions.has_value());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].callback, 4294967295u);
    // The success text arrives encoded as a JSON string, on the success callback.
    EXPECT_EQ(answers[0].json, "\"10\"");
}

// Base64 in "bytes" arrives as the RawBytes alternative, with and without padding. For example,
// "AAE=" decodes to 00 01, and "" decodes to no bytes.
TEST_F(DispatchTest, RawBytesArriveDecoded) {
    const std::pair<const char*, shell::RawBytes> cases[] = {
        {"", {}},
        {"AA==", {0x00}},
        {"AAE=", {0x00, 0x01}},
        {"AAEC", {0x00, 0x01, 0x02}},
        {"/+8A//79", {0xff, 0xef, 0x00, 0xff, 0xfe, 0xfd}},
    };
    for (const auto& [text, bytes] : cases) {
        // Cleared per case, so handled[0] is this case's call.
        handled.clear();
        // No handler takes these calls, so each one reaches the handler and then ends not_found.
        EXPECT_EQ(dispatch(with(without(well_formed(), "args"), "bytes", text)), Dispatched::not_found)
            << text;
        ASSERT_EQ(handled.size(), 1u) << text;
        EXPECT_EQ(std::get<shell::RawBytes>(handled[0].payload), bytes) << text;
    }
}

// Untaken names come back unchanged inside "Command ... not found". This holds for the empty name,
// a capitalized or space-led name, an embedded NUL, and non-ASCII text with quotes and a newline.
TEST_F(DispatchTest, UntakenNamesAreRejectedAsSent) {
    const std::string names[] = {
        "",
        "plugin",
        "Get_current_timeout",
        " get_current_timeout",
        std::string("get_current_timeout\0", 20),
        "시간 \"따옴표\"\n줄",
    };
    for (const std::string& name : names) {
        answers.clear();
        EXPECT_EQ(dispatch(well_formed(name)), Dispatched::not_found);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].callback, 12u);
        // Comparing parsed JSON lets the escaping vary, while the decoded name must match byte for
        // byte.
        EXPECT_EQ(json::parse(answers[0].json), json("Command " + name + " not found"));
    }
}

// Success texts go to callback 11 and error texts to 12. In both cases the text is a JSON string
// that parses back to the same bytes, including quotes, backslash, CR, tab and U+2028.
TEST_F(DispatchTest, TextsReachThePageUnchanged) {
    const std::string text = "모니터 \"설정\" \\ 완료\n둘째 줄\r\t\u2028끝";
    for (bool ok : {true, false}) {
        answers.clear();
        // The lambda captures ok by reference, and ok is fixed for each loop pass before dispatch
        // runs.
        handler_body = [&](CallRecord& call) {
            call.reply.answer(ok ? shell::CommandResult::success(text) : shell::CommandResult::error(text));
            return true;
        };
        dispatch(well_formed());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].callback, ok ? 11u : 12u);
        EXPECT_EQ(json::parse(answers[0].json), json(text));
    }
}

// However the handler behaves, the page gets exactly one answer. The first answer wins over later
// ones. An answer counts even when the handler returns false, so no not-found follows it. A thrown
// exception's message becomes the answer.
TEST_F(DispatchTest, EachCallIsAnsweredOnce) {
    struct Case {
        const char* name;
        std::function<bool(CallRecord&)> body;
        std::string expected;
    };
    const Case cases[] = {
        {"answered twice",
         [](CallRecord& call) {
             call.reply.answer(shell::CommandResult::success("first"));
             call.reply.answer(shell::CommandResult::error("second"));
             return true;
         },
         "\"first\""},
        {"answered yet not taken",
         [](CallRecord& call) {
             call.reply.answer(shell::CommandResult::success("mine"));
             return false;
         },
         "\"mine\""},
        {"throws", [](CallRecord&) -> bool { throw std::runtime_error("broken handler"); },
         "\"broken handler\""},
    };
    for (const Case& c : cases) {
        answers.clear();
        handler_body = c.body;
        dispatch(well_formed());
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].json, c.expected) << c.name;
    }
}

// The truncated message is dropped without disturbing the dispatcher. The next well-formed call is
// handled, and its answer is the only one.
TEST_F(DispatchTest, OneBadMessageLeavesTheNextCallUnaffected) {
    dispatch(std::string("{\"cmd\":"));
    handler_body = [](CallRecord& call) {
        call.reply.answer(shell::CommandResult::success("ok"));
        return true;
    };
    EXPECT_EQ(dispatch(well_formed()), Dispatched::handled);
    ASSERT_EQ(answers.size(), 1u);
}

// The dispatcher as the shells build it: the real context's access authority in front of the
// program's router, which runs a stand-in tool instead of the real one.
TEST(MadeDispatcher, GatesWithTheRealContextBeforeTheRouter) {
    // Built from an empty asset table; its access member becomes the gate below.
    const dorumi::ApplicationContext context = dorumi::build_application_context(shell::AssetTable{});
    // The fake runner reports exit status 0 with this output. In the cases below only
    // get_current_timeout runs it, once.
    dorumi::testing::FakeRunner tool(
        {dorumi::testing::exited(0, "Current AC Power Setting Index: 0x00000258\r\n")});
    std::vector<std::string> routed;
    // make_dispatcher puts context.access as the gate in front of the handler. The handler records
    // each name it receives, then hands the call to route_command_with using the fake tool's
    // runner.
    const Dispatcher dispatcher = shell::make_dispatcher(KEY, context.access, [&](CallRecord call) {
        routed.push_back(call.command);
        return dorumi::route_command_with(std::move(call), tool.runner());
    });

    struct Case {
        const char* name;
        Dispatched outcome;
        bool routed;
        bool tool_ran;
        std::uint32_t callback;
        std::string answer;
    };
    // Here the gate refuses plugin:window|close, plugin:window|title and plugin:, while
    // plugin:core|fetch_channel_data is answered not found before routing. Names outside plugin:,
    // including a capitalized Plugin:, reach the router. The router answers unknown names not
    // found, runs the tool for get_current_timeout, and rejects set_monitor_timeout without
    // minutes before any run.
    const Case cases[] = {
        {"plugin:window|close", Dispatched::refused, false, false, 12,
         "Command plugin:window|close not allowed by ACL"},
        {"plugin:window|title", Dispatched::refused, false, false, 12,
         "Command plugin:window|title not allowed by ACL"},
        {"plugin:", Dispatched::refused, false, false, 12, "Command plugin: not allowed by ACL"},
        {"plugin:core|fetch_channel_data", Dispatched::not_found, false, false, 12,
         "Command plugin:core|fetch_channel_data not found"},
        {"plugin", Dispatched::not_found, true, false, 12, "Command plugin not found"},
        {"Plugin:window|close", Dispatched::not_found, true, false, 12,
         "Command Plugin:window|close not found"},
        {"get_current_timeout", Dispatched::handled, true, true, 11, "10"},
        {"set_monitor_timeout", Dispatched::handled, true, false, 12,
         "invalid args `minutes` for command `set_monitor_timeout`: command set_monitor_timeout missing "
         "required key minutes"},
    };
    for (const Case& c : cases) {
        // Tags every failure with this case's command name.
        SCOPED_TRACE(c.name);
        // Both counters are reset so that each case checks only its own routing and tool runs.
        routed.clear();
        tool.calls.clear();
        std::vector<Answer> answers;
        const Dispatched outcome = dispatcher.dispatch(well_formed(c.name).dump(),
                                                       [&](std::uint32_t callback, const std::string& text) {
                                                           answers.push_back({callback, text});
                                                       });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(routed.size(), c.routed ? 1u : 0u);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].callback, c.callback);
        // The expected answer is compared as a parsed JSON string, so "10" means the page received
        // the text "\"10\"".
        EXPECT_EQ(json::parse(answers[0].json), json(c.answer));
        EXPECT_EQ(tool.calls.size(), c.tool_ran ? 1u : 0u);
    }
}

// Two builders from create draw different keys, and the default handler takes no command: it
// returns false even for get_current_timeout.
TEST(AppBuilder, DefaultsDrawAKeyAndTakeNoCommand) {
    auto first = shell::AppBuilder::create();
    auto second = shell::AppBuilder::create();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->invoke_key(), second->invoke_key());
    EXPECT_NE(first->invoke_key(), shell::InvokeKey{});

    // A hand-built call with success callback 1 and error callback 2, whose answer slot is
    // constructed from nullptr.
    shell::CallRecord call{
        "get_current_timeout", json::object(),
        shell::ReplyHandle(std::make_shared<shell::AnswerSlot>(nullptr), "get_current_timeout", 1, 2),
        std::nullopt};
    EXPECT_FALSE(first->handler()(std::move(call)));
}

}  // namespace
