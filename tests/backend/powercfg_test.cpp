// The stand-in powercfg: its report, its changes and its state file.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "tests/backend/temp_folder.h"

namespace {

using dorumi::testing::read_file;
using dorumi::testing::TempFolder;

const std::vector<std::string> QUERY{"/query", "SCHEME_CURRENT", "SUB_VIDEO", "VIDEOIDLE"};

class StandIn : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_STATE_HOME", state_home.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    platform::ProcessResult run(const std::vector<std::string>& args) {
        auto outcome = platform::run_program("powercfg", args, {DORUMI_TOOL_DIR});
        if (!outcome) throw std::runtime_error(outcome.error());
        return *outcome;
    }

    std::filesystem::path state_file() const { return state_home.path() / "dorumi-powercfg" / "state"; }

    // The report ends in "\r\n". Searching from size-3 skips that final break and finds the one
    // before the last line, and the second search finds the break before the line above it. For
    // "A\r\nB\r\nC\r\n" this returns "B\r\nC\r\n". The report needs at least three lines.
    std::string last_two_lines(const std::string& report) {
        auto end = report.rfind("\r\n", report.size() - 3);
        end = report.rfind("\r\n", end - 1);
        return report.substr(end + 2);
    }

    TempFolder state_home;
};

// Without a state file the report gives AC 0x258 (600 seconds) and DC 0x12c (300 seconds), and the
// query must not create the file.
TEST_F(StandIn, DefaultReport) {
    auto result = run(QUERY);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output,
              "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n"
              "  GUID Alias: SCHEME_BALANCED\r\n"
              "  Subgroup GUID: 7516b95f-f776-4464-8c53-06167f40cc99  (Display)\r\n"
              "    GUID Alias: SUB_VIDEO\r\n"
              "    Power Setting GUID: 3c0bc021-c8a8-4e07-a973-6b14cbcb2b7e  (Turn off display after)\r\n"
              "      GUID Alias: VIDEOIDLE\r\n"
              "      Minimum Possible Setting: 0x00000000\r\n"
              "      Maximum Possible Setting: 0xffffffff\r\n"
              "      Possible Settings increment: 0x00000001\r\n"
              "      Possible Settings units: Seconds\r\n"
              "    Current AC Power Setting Index: 0x00000258\r\n"
              "    Current DC Power Setting Index: 0x0000012c\r\n");
    EXPECT_FALSE(std::filesystem::exists(state_file())) << "a query writes nothing";
}

// Minutes are stored as seconds: dc 2 becomes 120 (0x78). ac 71582788 becomes 4294967280
// (0xfffffff0), the largest accepted, since 71582789 times 60 passes 4294967295 and is refused
// below. Each change leaves the other source's value as it was.
TEST_F(StandIn, ChangesEachSourceAndKeepsTheOther) {
    EXPECT_EQ(run({"/change", "monitor-timeout-dc", "2"}).exit_code, 0);
    EXPECT_EQ(last_two_lines(run(QUERY).standard_output),
              "    Current AC Power Setting Index: 0x00000258\r\n"
              "    Current DC Power Setting Index: 0x00000078\r\n");
    EXPECT_EQ(run({"/change", "monitor-timeout-ac", "71582788"}).exit_code, 0);
    EXPECT_EQ(run({"/change", "monitor-timeout-dc", "0"}).exit_code, 0);
    EXPECT_EQ(last_two_lines(run(QUERY).standard_output),
              "    Current AC Power Setting Index: 0xfffffff0\r\n"
              "    Current DC Power Setting Index: 0x00000000\r\n");
    // Only the state file and its lock file are left behind, no temporary one.
    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(state_file().parent_path()),
                                             {});
    // The directory order is unspecified, so the listing is sorted before it is compared with
    // exactly the state file and "state.lock".
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{state_file(), state_file().string() + ".lock"}));
}

// Each run reads the state, changes one value and renames a new file over it: without a lock, two
// runs that overlap both read the old state, and the later rename drops the other's change.
TEST_F(StandIn, OverlappingChangesAreAllKept) {
    // Thirty rounds make a lost update likely to show if the lock fails. In round 1 the file must
    // read "ac=60\ndc=6060\n".
    for (int round = 1; round <= 30; ++round) {
        platform::ProcessResult ac, dc;
        // The dc change runs on a second thread while the ac change runs here, so the two
        // processes overlap.
        std::thread other([&] { dc = run({"/change", "monitor-timeout-dc", std::to_string(round + 100)}); });
        ac = run({"/change", "monitor-timeout-ac", std::to_string(round)});
        other.join();
        ASSERT_EQ(ac.exit_code, 0) << ac.standard_error;
        ASSERT_EQ(dc.exit_code, 0) << dc.standard_error;
        ASSERT_EQ(read_file(state_file()),
                  "ac=" + std::to_string(round * 60) + "\ndc=" + std::to_string((round + 100) * 60) + "\n")
            << "round " << round;
    }
}

// A first change creates the state file. Every refused call must then leave it byte for byte as it
// was, which is checked after the loop.
TEST_F(StandIn, RefusesWhatItDoesNotKnowAndChangesNothing) {
    ASSERT_EQ(run({"/change", "monitor-timeout-ac", "3"}).exit_code, 0);
    const std::string before = read_file(state_file());
    // The refused calls cover wrong word counts, an unknown setting, an upper-case switch, values
    // that are empty, signed, fractional or padded, values just or far above 71582788, and
    // 100000-byte words.
    const std::vector<std::string> refused[] = {
        {},
        {"/query"},
        {"/query", "SCHEME_CURRENT", "SUB_VIDEO", "VIDEOIDLE", "extra"},
        {"/change", "monitor-timeout-ac"},
        {"/change", "monitor-timeout-ac", "5", "6"},
        {"/change", "standby-timeout-ac", "5"},
        {"/CHANGE", "monitor-timeout-ac", "5"},
        {"/change", "monitor-timeout-ac", ""},
        {"/change", "monitor-timeout-ac", "-1"},
        {"/change", "monitor-timeout-ac", "+5"},
        {"/change", "monitor-timeout-ac", "1.5"},
        {"/change", "monitor-timeout-ac", "5 "},
        {"/change", "monitor-timeout-ac", "71582789"},
        {"/change", "monitor-timeout-ac", "99999999999999999999999"},
        {"/change", "monitor-timeout-ac", std::string(100000, '9')},
        {"/change", std::string(100000, 'x'), "5"},
    };
    for (const auto& args : refused) {
        auto result = run(args);
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "]";
        // Each refusal exits 1, prints nothing on standard output and exactly one line under 200
        // bytes on standard error, even for the 100000-byte arguments.
        EXPECT_EQ(result.exit_code, 1) << shown;
        EXPECT_TRUE(result.standard_output.empty()) << shown;
        ASSERT_FALSE(result.standard_error.empty()) << shown;
        // The only newline is the last byte, so the message is a single line.
        EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << shown;
        EXPECT_LT(result.standard_error.size(), 200u) << shown;
    }
    EXPECT_EQ(read_file(state_file()), before);
}

// Each error is one short line that names the line at fault and shows at most its beginning,
// however long or strange the file is.
TEST_F(StandIn, UnreadableStateIsAnErrorAndIsNotReplaced) {
    // Lines are counted from 1. Control bytes, bytes above 0x7f, quotes and backslashes are shown
    // as \x escapes. A long line shows its first 32 bytes and its full length. Files over 4096
    // bytes are refused by size alone.
    const struct {
        std::string content;
        std::string error;
    } broken[] = {
        {"", "a value is missing"},
        {"ac=600\n", "a value is missing"},
        {"garbage\n", "unexpected line 1: \"garbage\""},
        {"ac=600\ndc=300\nac=1\n", "unexpected line 3: \"ac=1\""},
        {"ac=600\ndc=4294967296\n", "unexpected line 2: \"dc=4294967296\""},
        {"ac=600\ndc=-1\n", "unexpected line 2: \"dc=-1\""},
        {"ac=600\n\ndc=300\n", "unexpected line 2: \"\""},
        {"ac=600\r\ndc=300\r\n", "unexpected line 1: \"ac=600\\x0d\""},
        {"ac=\x1b[2J\xff\"\\\n", "unexpected line 1: \"ac=\\x1b[2J\\xff\\x22\\x5c\""},
        {"dc=300\n" + std::string(3000, 'x') + "\n",
         "unexpected line 2: \"" + std::string(32, 'x') + "\"... (3000 bytes)"},
        {std::string(4097, 'x'), "larger than 4096 bytes"},
        {std::string(1 << 20, 'x') + "\n", "larger than 4096 bytes"},
    };
    for (const auto& c : broken) {
        // The broken content is written straight over the state file through the TempFolder that
        // serves as the state home.
        state_home.write("dorumi-powercfg/state", c.content);
        const std::string expected = "powercfg: cannot read " + state_file().string() + ": " + c.error + "\n";
        // The query and a change must both fail with the same one-line message, so a change never
        // writes over a file it could not read.
        for (const auto& args : {QUERY, {"/change", "monitor-timeout-dc", "1"}}) {
            auto result = run(args);
            EXPECT_EQ(result.exit_code, 1) << c.error;
            EXPECT_EQ(result.standard_output, "") << c.error;
            EXPECT_EQ(result.standard_error, expected);
        }
        EXPECT_EQ(read_file(state_file()), c.content) << c.error;
    }
}

// A folder, a device that never ends and a pipe that nobody writes are refused before they are read.
TEST_F(StandIn, RefusesAStateThatIsNotARegularFile) {
    // state_file() itself is made the folder, the symlink or the FIFO; the symlink is followed, so
    // its target is what gets refused.
    const std::string expected = "powercfg: cannot read " + state_file().string() + ": not a regular file\n";
    const std::function<void()> make[] = {
        [&] { std::filesystem::create_directories(state_file()); },
        [&] { std::filesystem::create_symlink("/dev/zero", state_file()); },
        [&] { ASSERT_EQ(::mkfifo(state_file().c_str(), 0644), 0); },
    };
    for (const auto& make_state : make) {
        // The state folder is emptied and made again before each kind, so one kind leaves nothing
        // behind for the next.
        std::filesystem::remove_all(state_file().parent_path());
        std::filesystem::create_directories(state_file().parent_path());
        make_state();
        for (const auto& args : {QUERY, {"/change", "monitor-timeout-dc", "1"}}) {
            auto result = run(args);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.standard_error, expected);
        }
    }
}

// An empty XDG_STATE_HOME, a relative one and an unset one all fall back to HOME/.local/state.
// That is why both ac changes and the later dc change land in one file as "ac=60\ndc=120\n".
TEST_F(StandIn, FallsBackToHomeWhenTheStateFolderIsNotAbsolute) {
    TempFolder home;
    // An unset HOME is put back as an empty string rather than unset.
    const char* saved = std::getenv("HOME");
    std::string saved_home = saved ? saved : "";
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* value : {"", "relative/state"}) {
        ::setenv("XDG_STATE_HOME", value, 1);
        EXPECT_EQ(run({"/change", "monitor-timeout-ac", "1"}).exit_code, 0) << value;
    }
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(run({"/change", "monitor-timeout-dc", "2"}).exit_code, 0);
    ::setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(read_file(home.path() / ".local/state/dorumi-powercfg/state"), "ac=60\ndc=120\n");
}

}  // namespace
