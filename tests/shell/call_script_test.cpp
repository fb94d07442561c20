// The page-side call script, run in Node with a stand-in for the web view's message channel: what
// it sends must be what the dispatch reads, and each answer must settle its call once.

#include "shell/call_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/process.h"
#include "settings/script_bridge.h"
#include "shell/dispatch.h"

namespace {

using nlohmann::json;

// The same key is given to call_script and to parse_page_call. The first test flips one bit of it
// to show that a posted message parses only with the key its script was built with.
constexpr shell::InvokeKey KEY = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Callback ids come from crypto.getRandomValues; the stand-in counts up from 1, so call n gets the
// ids 2n-1 (success) and 2n (error).
const char* HARNESS_HEAD = R"js(
"use strict";
const posted = [];
let lastId = 0;
Object.defineProperty(globalThis, "window", { value: globalThis });
Object.defineProperty(globalThis, "top", { value: globalThis, configurable: true });
Object.defineProperty(globalThis, "crypto", {
  value: { getRandomValues(array) { array[0] = ++lastId; return array; } },
});
)js";

// WebKit's named handler, whose channel is closed to one call.
const char* WEBKIT_CHANNEL = R"js(
globalThis.webkit = {
  messageHandlers: {
    dorumi: {
      postMessage(text) {
        if (text.includes('"cmd":"unposted"')) throw new Error("the channel is closed");
        posted.push(text);
      },
    },
  },
};
)js";

// The system web view's channel.
const char* WEB_VIEW_CHANNEL = R"js(
globalThis.chrome = { webview: { postMessage(text) { posted.push(text); } } };
)js";

// A document inside a frame of the page, whose channel records every look at it.
const char* CHILD_FRAME_CHANNEL = R"js(
Object.defineProperty(globalThis, "top", { value: {} });
const looked = [];
for (const name of ["chrome", "webkit"]) {
  Object.defineProperty(globalThis, name, {
    get() {
      looked.push(name);
      return name === "chrome" ? { webview: { postMessage(text) { posted.push(text); } } } : undefined;
    },
  });
}
)js";

// Records whether the frame got an own __SHELL_INTERNALS__ and which channels were read. It then
// calls through the bridge, which must reject because the call script set nothing up.
const char* CHILD_FRAME_CALLS = R"js(
const results = [{ internals: Object.prototype.hasOwnProperty.call(window, "__SHELL_INTERNALS__"), looked }];
window.__SHELL__.core.invoke("get_current_timeout").then(
  (value) => results.push({ state: "resolved", value }),
  (value) => results.push({ state: "rejected", value: String(value) }));
)js";

// Each tracked promise appends one result in call order, so results[i] is call i. Calls 0 to 7 are
// posted, 8 to 15 are refused, and 16 and 17 show that calls after the refusals still work.
// unposted still uses up ids 27 and 28, as deepest's 29 shows, while the two non-string names take
// none.
const char* HARNESS_CALLS = R"js(
const results = [];
function track(promise) {
  const result = { state: "pending" };
  results.push(result);
  promise.then((value) => { result.state = "resolved"; result.value = value; },
               (value) => { result.state = "rejected"; result.value = String(value); });
}
try {
  window.__SHELL_INTERNALS__ = { invoke() { throw new Error("replaced"); } };
} catch (ignored) {
  // A strict page gets a TypeError; either way the shell's object stays.
}
const internals = window.__SHELL_INTERNALS__;
track(internals.invoke("get_current_timeout"));                               // 1, 2
track(window.__SHELL__.core.invoke("set_monitor_timeout", { minutes: 10 }));  // 3, 4
track(internals.invoke("typed", new Uint8Array([1, 2, 3]).subarray(1)));       // 5, 6
track(internals.invoke("buffer", new Uint8Array([0, 255, 7]).buffer));         // 7, 8
track(internals.invoke("view", new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2)));  // 9, 10
const big = new Uint8Array(100000);
for (let i = 0; i < big.length; ++i) big[i] = (i * 7) & 0xff;
track(internals.invoke("big", big));                                          // 11, 12
track(internals.invoke("null", null));                                        // 13, 14
// Lone surrogates in the name, in keys and in values at any depth; a whole pair, and an escaped
// backslash before the letters of a surrogate escape, stay as they are.
track(internals.invoke("\ud800name", {                                        // 15, 16
  x: "\ud800",
  ["k\udc00"]: { deep: ["a\udbff", "\ud83d\ude00", "\udfff\ud800"] },
  "\\ud800": "\\udc00\\",
}));
// As deep as the dispatch takes, and one level more.
function nested(depth) {
  let value = 0;
  for (let i = 0; i < depth; ++i) value = i % 2 ? { v: value } : [value];
  return value;
}
// Refused in the page, each with its text: nothing may reach the shell that it would drop.
const cyclic = {};
cyclic.self = cyclic;
track(internals.invoke("cyclic", cyclic));                                    // 17, 18
track(internals.invoke("bigint", { minutes: 10n }));                          // 19, 20
track(internals.invoke("function", () => 10));                                // 21, 22
track(internals.invoke("symbol", Symbol("minutes")));                         // 23, 24
track(internals.invoke("too deep", nested(128)));                             // 25, 26
track(internals.invoke("unposted", {}));                                      // 27, 28
track(internals.invoke(123));                                                 // no ids
track(window.__SHELL__.core.invoke(null, {}));                                // no ids
track(internals.invoke("deepest", nested(127)));                              // 29, 30
track(internals.invoke("after", {}));                                         // 31, 32
)js";

// setTimeout with a zero delay runs only after the promise settlements queued by the calls and
// answers, so every result is final when posted and results are written as one JSON text.
const char* HARNESS_TAIL = R"js(
setTimeout(() => process.stdout.write(JSON.stringify({ posted, results })), 0);
)js";

class CallScript : public testing::Test {
protected:
    // The process id in the name keeps test processes running at the same time from sharing one
    // harness file.
    static std::filesystem::path harness_path() {
        return std::filesystem::temp_directory_path() /
               ("dorumi-call-script-" + std::to_string(getpid()) + ".js");
    }

    // Removes the harness after each test, since run writes a new one each time.
    void TearDown() override { std::filesystem::remove(harness_path()); }

    // Builds one script in this order: the globals, the channel, the call script bound to KEY, the
    // page bridge, the calls, then each answer on its own line so it runs after all calls, and the
    // tail.
    json run(const std::vector<std::string>& answers, const char* channel = WEBKIT_CHANNEL,
             const char* calls = HARNESS_CALLS) {
        std::ofstream(harness_path()) << HARNESS_HEAD << channel << shell::call_script(KEY) << '\n'
                                      << dorumi::script_bridge() << '\n'
                                      << calls <<
            [&] {
                std::string all;
                for (const std::string& a : answers) all += a + "\n";
                return all;
            }() << HARNESS_TAIL;
        // If node cannot be started, the error comes back under "missing" and each test skips
        // instead of failing.
        platform::RunOutcome ran = platform::run_program("node", {harness_path().string()});
        if (!ran) return json{{"missing", ran.error()}};
        // A non-zero exit shows node's standard error. Standard output must still be the tail's
        // JSON, or json::parse throws.
        EXPECT_EQ(ran->exit_code, 0) << ran->standard_error;
        return json::parse(ran->standard_output);
    }
};

TEST_F(CallScript, SendsWhatTheDispatchReads) {
    json out = run({});
    if (out.contains("missing")) GTEST_SKIP() << "no node: " << out["missing"];

    // Every posted text must parse with KEY. Refused calls never reach posted, so this list holds
    // only the accepted ones.
    std::vector<shell::PageCall> calls;
    for (const json& text : out["posted"]) {
        auto call = shell::parse_page_call(text.get<std::string>(), KEY);
        ASSERT_TRUE(call) << text;
        calls.push_back(std::move(*call));
    }

    // These are the same bytes as the page's big array: (i*7)&0xff there, truncation to uint8
    // here.
    shell::RawBytes big(100000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    json deepest = 0;
    // Built the same way as nested(127): odd steps wrap the value in {v: …} and even steps in an
    // array, giving 127 levels.
    for (int i = 0; i < 127; ++i) deepest = i % 2 ? json{{"v", deepest}} : json::array({deepest});
    const json mended = {
        {"x", "\uFFFD"},
        {"k\uFFFD", {{"deep", {"a\uFFFD", "\U0001F600", "\uFFFD\uFFFD"}}}},
        {"\\ud800", "\\udc00\\"},
    };
    // typed carries only the subarray's bytes 2 and 3, buffer all three bytes, and view the two
    // bytes at offset 1 (8 and 7). null stays a JSON null, and a call with no argument becomes an
    // empty object.
    const struct {
        const char* command;
        shell::Payload payload;
        std::uint32_t success_callback;
    } expected[] = {
        {"get_current_timeout", json::object(), 1},
        {"set_monitor_timeout", json{{"minutes", 10}}, 3},
        {"typed", shell::RawBytes{2, 3}, 5},
        {"buffer", shell::RawBytes{0, 255, 7}, 7},
        {"view", shell::RawBytes{8, 7}, 9},
        {"big", big, 11},
        {"null", json(nullptr), 13},
        {"\uFFFDname", mended, 15},
        {"deepest", deepest, 29},
        {"after", json::object(), 31},
    };
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].command, expected[i].command);
        EXPECT_EQ(calls[i].payload, expected[i].payload) << expected[i].command;
        EXPECT_EQ(calls[i].success_callback, expected[i].success_callback) << expected[i].command;
        // Each call's error id is its success id plus one.
        EXPECT_EQ(calls[i].error_callback, expected[i].success_callback + 1) << expected[i].command;
    }

    // Each refused call is rejected at once with a text; prefixes, where the rest is the engine's.
    const char* refusals[] = {
        "invalid args for command `cyclic`: Converting circular structure to JSON",
        "invalid args for command `bigint`: Do not know how to serialize a BigInt",
        "invalid args for command `function`: a value of type function has no JSON form",
        "invalid args for command `symbol`: a value of type symbol has no JSON form",
        "invalid args for command `too deep`: arrays and objects nested more than 127 deep",
        "the channel is closed",
        "Command name must be a string, not number",
        "Command name must be a string, not null",
    };
    for (std::size_t i = 0; i < std::size(refusals); ++i) {
        // Results 8 to 15 are the eight refused calls, in the order they were made.
        const json& result = out["results"][8 + i];
        EXPECT_EQ(result["state"], "rejected") << refusals[i];
        EXPECT_TRUE(result["value"].get<std::string>().starts_with(refusals[i])) << result;
    }

    // Flipping one bit of the key is enough for parse_page_call to refuse the same text.
    shell::InvokeKey other = KEY;
    other[0] ^= 1;
    EXPECT_FALSE(shell::parse_page_call(out["posted"][0].get<std::string>(), other));
}

TEST_F(CallScript, EachAnswerSettlesItsCallOnce) {
    // The text holds quotes, a backslash, a newline, U+2028, U+2029 and a closing script tag, all
    // of which must survive being placed in the answer script.
    const std::string text = "모니터 \"설정\" \\ 완료\n둘째 줄\u2028\u2029</script>";
    // Id 1 resolves call 0, so id 2 finds it already settled. Id 4 rejects call 1 before id 3
    // arrives. 99 matches no call, and id 6 rejects call 2.
    json out = run({
        shell::answer_script(1, json(text).dump()),
        shell::answer_script(2, json("too late").dump()),
        shell::answer_script(4, json("설정 변경에 실패했습니다").dump()),
        shell::answer_script(3, json("too late").dump()),
        shell::answer_script(99, json("nobody's").dump()),
        shell::answer_script(6, json("Command typed not found").dump()),
    });
    if (out.contains("missing")) GTEST_SKIP() << "no node: " << out["missing"];

    const json& results = out["results"];
    EXPECT_EQ(results[0], json({{"state", "resolved"}, {"value", text}}));
    EXPECT_EQ(results[1], json({{"state", "rejected"}, {"value", "설정 변경에 실패했습니다"}}));
    EXPECT_EQ(results[2], json({{"state", "rejected"}, {"value", "Command typed not found"}}));
    // Call 3 (ids 7 and 8) gets no answer and stays pending.
    EXPECT_EQ(results[3], json({{"state", "pending"}}));
}

TEST_F(CallScript, PostsThroughTheSystemWebViewWhereItHasOne) {
    json out = run({}, WEB_VIEW_CHANNEL);
    if (out.contains("missing")) GTEST_SKIP() << "no node: " << out["missing"];
    // The same calls on the WebKit channel, for comparison.
    json on_webkit = run({});

    // Everything WebKit's handler would get, apart from the one call its closed channel refuses.
    ASSERT_EQ(out["posted"].size(), on_webkit["posted"].size() + 1);
    auto first = shell::parse_page_call(out["posted"][0].get<std::string>(), KEY);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->command, "get_current_timeout");
}

// The system web view runs the script in every frame's document as well; there it must leave no
// way to the shell: no internals, and the channel not even looked up.
TEST_F(CallScript, DoesNothingInsideAFrame) {
    // posted stays empty, the frame has no own __SHELL_INTERNALS__, neither channel getter runs,
    // and the bridge call rejects with its fixed text.
    json out = run({}, CHILD_FRAME_CHANNEL, CHILD_FRAME_CALLS);
    if (out.contains("missing")) GTEST_SKIP() << "no node: " << out["missing"];

    EXPECT_EQ(out["posted"], json::array());
    EXPECT_EQ(out["results"][0], json({{"internals", false}, {"looked", json::array()}}));
    EXPECT_EQ(out["results"][1],
              json({{"state", "rejected"}, {"value", "The shell call bridge is not available"}}));
}

TEST(AnswerScript, CarriesOnlyAscii) {
    std::string script = shell::answer_script(7, json("줄\u2028바꿈").dump());
    // Every byte must be below 0x80, so the Korean text and U+2028 have to come out escaped.
    for (char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << script;
}

}  // namespace
