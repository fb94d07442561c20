// Reading the mains-power display time-out out of the tool's report.

#include <gtest/gtest.h>

#include "src/commands.h"

namespace {

using dorumi::read_display_timeout_seconds;

// A report header whose lines never put "AC" next to a "0x" value, so the tests built on it read
// only the index lines appended after it.
constexpr const char* REPORT_HEAD =
    "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\n"
    "  GUID Alias: SCHEME_BALANCED\n"
    "  Subgroup GUID: 7516b95f-f776-4464-8c53-06167f40cc99  (Display)\n"
    "    Power Setting GUID: 3c0bc021-c8a8-4e07-a973-6b14cbcb2b7e  (Turn off display after)\n"
    "      Minimum Possible Setting: 0x00000000\n"
    "      Maximum Possible Setting: 0xffffffff\n";

// Turns every LF into CR LF so one report can be checked in both line-end styles; "a\nb\n" becomes
// "a\r\nb\r\n".
std::string crlf(std::string text) {
    // After the CR is inserted at the LF's position, the LF sits at at + 1, so stepping by 2 moves
    // past it; a smaller step would find the same LF again and never end.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return text;
}

struct ReportCase {
    const char* what;
    std::string report;
    // std::nullopt where no line of the report yields a value.
    std::optional<std::uint32_t> seconds;
};

// A line is read only if it holds "AC" and a lower-case "0x". The text after the last "0x" must be
// one hex number of at most 32 bits, with at most one leading plus and only white space around it.
// The first line that reads gives the result, and a line that fails does not stop the search.
TEST(ReportReader, Lines) {
    const std::string full = std::string(REPORT_HEAD) +
                             "    Current AC Power Setting Index: 0x00000258\n"
                             "    Current DC Power Setting Index: 0x0000012c\n";
    // Some results are easy to misread. In "Index: 0x000000AC" the AC inside the digits counts as
    // the marker and the value is 0xAC = 172. In "AC 0x0x258" only the "258" after the second
    // prefix is read, giving 600.
    const ReportCase cases[] = {
        {"whole report", full, 600},
        {"whole report, CR LF", crlf(full), 600},
        {"59 seconds", "AC 0x0000003b\n", 59},
        {"largest value", "AC 0xffffffff\n", 0xFFFFFFFFu},
        {"upper-case digits", "AC 0xFFFFFFFF\n", 0xFFFFFFFFu},
        {"last line without LF", "AC 0x258", 600},
        {"last line ending in a lone CR", "AC 0x258\r", 600},
        {"empty output", "", std::nullopt},
        {"only line breaks", "\n\r\n\n", std::nullopt},
        {"text after the digits", "AC 0x00000258 seconds\n", std::nullopt},
        {"unit in brackets", "AC 0x00000258 (s)\n", std::nullopt},
        {"failed line does not end the search", "AC 0x258 s\nAC 0x3c\n", 60},
        {"first good line wins", "AC 0x3c\nAC 0x258\n", 60},
        {"only the text after the last 0x", "AC 0x00000001 0x00000258\n", 600},
        {"AC inside the digits", "Index: 0x000000AC\n", 172},
        {"lower-case ac", "ac 0x258\n", std::nullopt},
        {"upper-case X", "AC 0X258\n", std::nullopt},
        {"no 0x at all", "AC 258\n", std::nullopt},
        {"0x before AC on the line", "0x AC 0x258\n", 600},
        {"markers split across lines", "AC\n0x258\n", std::nullopt},
        {"plus sign", "AC 0x+258\n", 600},
        {"blanks before the digits", "AC 0x   258\n", 600},
        {"tab and CR around the digits", "AC 0x\t258 \t\r\n", 600},
        {"nine digits that fit", "AC 0x000000258\n", 600},
        {"value above 32 bits", "AC 0x100000000\n", std::nullopt},
        {"many leading zeros", "AC 0x" + std::string(40, '0') + "1\n", 1},
        {"nothing after 0x", "AC 0x\n", std::nullopt},
        {"only blanks after 0x", "AC 0x  \n", std::nullopt},
        {"lone plus", "AC 0x+\n", std::nullopt},
        {"two plus signs", "AC 0x++258\n", std::nullopt},
        {"minus sign", "AC 0x-258\n", std::nullopt},
        {"inner blank", "AC 0x2 58\n", std::nullopt},
        {"underscore", "AC 0x2_58\n", std::nullopt},
        {"second prefix", "AC 0x0x258\n", 600},
        {"non-hex letter", "AC 0x25g\n", std::nullopt},
    };
    // Each case prints its label on failure, so a broken case can be found among the many in one
    // loop.
    for (const auto& c : cases) EXPECT_EQ(read_display_timeout_seconds(c.report), c.seconds) << c.what;
}

// Non-ASCII white space only counts when it is well-formed UTF-8, and broken sequences never eat
// the ASCII bytes that follow them.
TEST(ReportReader, UnicodeWhiteSpaceAndInvalidUtf8) {
    const ReportCase cases[] = {
        {"no-break space", "AC 0x\u00A0258\u00A0\n", 600},
        {"ideographic space", "AC 0x\u3000258\u3000\n", 600},
        {"next line and line separator", "AC 0x\u0085258\u2028\n", 600},
        {"en quad to hair space", "AC 0x\u2000\u200A258\n", 600},
        {"narrow and medium spaces", "AC 0x258\u202F\u205F\n", 600},
        {"ogham space mark", "AC 0x\u1680258\n", 600},
        {"zero-width space is not white space", "AC 0x258\u200B\n", std::nullopt},
        {"byte order mark is not white space", "AC 0x\uFEFF258\n", std::nullopt},
        {"overlong space is no space", "AC 0x258\xC0\xA0\n", std::nullopt},
        {"overlong no-break space", "AC 0x258\xE0\x82\xA0\n", std::nullopt},
        {"stray continuation byte", "AC 0x258\x80\n", std::nullopt},
        {"invalid bytes elsewhere on the line", "\xFF\xFE AC \xC3\x28 0x258\n", 600},
        {"truncated sequence before the marker",
         "AC \xE2"
         "0x258\n",
         600},
        {"truncated four-byte sequence before the marker",
         "AC \xF0\x9F\x98"
         "0x258\n",
         600},
        {"truncated sequence at the end", "AC 0x258\xE2\x80", std::nullopt},
        {"surrogate bytes", "AC 0x258\xED\xA0\x80\n", std::nullopt},
        {"Korean text on the line", "현재 AC 전원 설정 인덱스: 0x00000258\n", 600},
    };
    // This is the same check as the line cases. Here the white space around the digits is
    // multi-byte UTF-8, and invalid bytes before the marker are passed over rather than failing
    // the line.
    for (const auto& c : cases) EXPECT_EQ(read_display_timeout_seconds(c.report), c.seconds) << c.what;
}

// Pairs what the fake runner hands back with the answer get_current_timeout must give for it.
struct QueryCase {
    const char* what;
    platform::RunOutcome outcome;
    shell::CommandResult expected;
};

// Builds a finished run; leaving out err gives an empty error stream. A nullopt exit code stands
// for a process that ended without one, as in the signal case.
platform::RunOutcome ran(std::optional<int> exit_code, std::string out, std::string err = {}) {
    return platform::ProcessResult{exit_code, std::move(out), std::move(err)};
}

TEST(GetCurrentTimeout, Answers) {
    using shell::CommandResult;
    // The answer is minutes as text. 600 seconds give "10", and 0xffffffff gives "71582788"
    // (4294967295 / 60 = 71582788.25, rounded down), yet 1 and 59 seconds give "1". A run that
    // produced output is read whatever its exit code or error stream; only a runner failure
    // becomes an error, with its message passed on unchanged.
    const QueryCase cases[] = {
        {"600 seconds", ran(0, "AC 0x00000258\r\n"), CommandResult::success("10")},
        // Only 0 seconds is "never"; a display that switches off within a minute answers 1.
        {"0 seconds", ran(0, "AC 0x00000000\r\n"), CommandResult::success("0")},
        {"1 second", ran(0, "AC 0x00000001\r\n"), CommandResult::success("1")},
        {"59 seconds", ran(0, "AC 0x0000003b\r\n"), CommandResult::success("1")},
        {"60 seconds", ran(0, "AC 0x0000003c\r\n"), CommandResult::success("1")},
        {"largest value", ran(0, "AC 0xffffffff\r\n"), CommandResult::success("71582788")},
        {"exit code and errors are not read", ran(1, "AC 0x258\n", "Access denied"),
         CommandResult::success("10")},
        {"ended by a signal", ran(std::nullopt, "AC 0x258\n"), CommandResult::success("10")},
        {"empty report", ran(0, ""), CommandResult::success(std::string(dorumi::UNKNOWN_TIMEOUT_TEXT))},
        {"cannot be run", platform::unexpected(std::string("program not found")),
         CommandResult::error("program not found")},
        {"refused by the system", platform::unexpected(std::string("Permission denied (os error 13)")),
         CommandResult::error("Permission denied (os error 13)")},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> calls;
        // The fake runner records each command line, name first, and returns this case's outcome,
        // so the test checks both the answer and exactly what was run.
        auto runner = [&](std::string_view name, const std::vector<std::string>& args) {
            calls.push_back({std::string(name)});
            calls.back().insert(calls.back().end(), args.begin(), args.end());
            return c.outcome;
        };
        EXPECT_EQ(dorumi::get_current_timeout(runner), c.expected) << c.what;
        std::vector<std::vector<std::string>> expected_calls{
            {"powercfg", "/query", "SCHEME_CURRENT", "SUB_VIDEO", "VIDEOIDLE"}};
        // Exactly one query is run per call, also when the run fails or the report is empty.
        EXPECT_EQ(calls, expected_calls) << c.what;
    }
    // Pins the length of the text given when no value is found, so any change to that text shows
    // up here.
    EXPECT_EQ(dorumi::UNKNOWN_TIMEOUT_TEXT.size(), 14u);
}

}  // namespace
