// Process creation against fixture tools written into a temporary folder.

#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/backend/temp_folder.h"

namespace {

using dorumi::testing::TempFolder;
using platform::run_program;

// A missing name, an empty name and a folder all give "program not found". A file that exists but
// cannot be executed reports the system's text with its error number.
TEST(ProcessLookup, FailureTexts) {
    TempFolder folder;
    folder.write("not-executable", "#!/bin/sh\nexit 0\n", 0644);
    // The file is marked executable, but the system refuses to load its content, which gives the
    // exec format error.
    folder.write("not-a-program",
                 "\x7f"
                 "ELF but not really",
                 0755);
    std::filesystem::create_directory(folder.path() / "a-folder");

    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"missing", "program not found"},
        {"", "program not found"},
        {"a-folder", "program not found"},
        {"not-executable", "Permission denied (os error 13)"},
        {"not-a-program", "Exec format error (os error 8)"},
    };
    for (const auto& c : cases) {
        auto outcome = run_program(c.name, {}, {folder.path()});
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error(), c.expected) << c.name;
    }
}

// The first folder does not exist and is passed over, and the earliest folder holding the tool
// wins over the later one.
TEST(ProcessLookup, TakesTheFirstFolderThatHoldsTheTool) {
    TempFolder folder;
    folder.write_tool("first/tool", "echo first");
    folder.write_tool("second/tool", "echo second");
    auto outcome =
        run_program("tool", {}, {folder.path() / "empty", folder.path() / "first", folder.path() / "second"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->standard_output, "first\n");
}

// Empty, "." and relative folders are never searched, even when the working directory holds the
// tool.
TEST(ProcessLookup, NeverSearchesTheWorkingDirectory) {
    TempFolder folder;
    folder.write_tool("tool", "exit 0");
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    auto outcome = run_program("tool", {}, {"", ".", "relative"});
    // The working directory is restored before the assertions, so a failing check cannot leave the
    // process inside a folder the TempFolder then removes.
    std::filesystem::current_path(saved);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "program not found");
}

// From a PATH with empty, relative and "." entries, only the absolute ones are kept, in order,
// after the running program's own folder.
TEST(ProcessLookup, DefaultFoldersAreOwnFolderThenAbsolutePathEntries) {
    const char* saved = std::getenv("PATH");
    std::string saved_path = saved ? saved : "";
    ::setenv("PATH", ":/usr/local/bin:relative/bin::.:/bin:", 1);
    auto folders = platform::default_search_folders();
    ::setenv("PATH", saved_path.c_str(), 1);

    auto own = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::vector<std::filesystem::path> expected{own, "/usr/local/bin", "/bin"};
    EXPECT_EQ(folders, expected);
}

TEST(ProcessRun, ExitCodes) {
    TempFolder folder;
    folder.write_tool("tool", "exit \"$1\"");
    // Each code from 0 to 255 comes back unchanged through the tool's exit "$1".
    for (int code : {0, 1, 2, 101, 255}) {
        auto outcome = run_program("tool", {std::to_string(code)}, {folder.path()});
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->exit_code, code);
    }
}

// The shell kills itself with SIGKILL. The result has no exit code, but what it wrote before on
// both streams is kept.
TEST(ProcessRun, KilledBySignalHasNoExitCodeButKeepsItsOutput) {
    TempFolder folder;
    folder.write_tool("tool", "echo before; echo warning >&2; kill -9 $$");
    auto outcome = run_program("tool", {}, {folder.path()});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, std::nullopt);
    EXPECT_EQ(outcome->standard_output, "before\n");
    EXPECT_EQ(outcome->standard_error, "warning\n");
}

// Each burst is far larger than a pipe's buffer, and the streams take turns: a reader that
// finishes one stream before it starts the other would stall the tool forever.
TEST(ProcessRun, ReadsFloodsOnBothStreamsToTheirEnd) {
    // The writes go 3 MiB to stderr, then 5 MiB to stdout, then 3 MiB more to stderr, and the exit
    // code 3 must arrive after all of it.
    TempFolder folder;
    folder.write_tool("tool",
                      "head -c 3145728 /dev/zero | tr '\\0' e >&2\n"
                      "head -c 5242880 /dev/zero | tr '\\0' o\n"
                      "head -c 3145728 /dev/zero | tr '\\0' E >&2\n"
                      "exit 3");
    auto outcome = run_program("tool", {}, {folder.path()});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, 3);
    EXPECT_EQ(outcome->standard_output, std::string(5242880, 'o'));
    EXPECT_EQ(outcome->standard_error, std::string(3145728, 'e') + std::string(3145728, 'E'));
}

// Each vector element must arrive as one argument with its bytes intact: spaces, an empty string,
// quotes, "$HOME", "*", a backslash, UTF-8 and a newline are not expanded or split.
TEST(ProcessRun, ArgumentsArriveAsSeparateWordsUnchanged) {
    TempFolder folder;
    folder.write_tool("tool", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    std::vector<std::string> args{"/change", "two words", "",     "\"quoted\"", "$HOME",
                                  "*",       "a\\b",      "한글", "line\nbreak"};
    auto outcome = run_program("tool", args, {folder.path()});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->standard_output,
              "[/change][two words][][\"quoted\"][$HOME][*][a\\b][한글][line\nbreak]");
}

// The child gets the null device as input, our environment and working directory, SIGPIPE and
// SIGCHLD at their defaults, and no descriptor of ours beyond the three standard ones.
TEST(ProcessRun, ChildSurroundings) {
    // cat must end at once on the null device. The SigIgn mask is tested at bit 12 for SIGPIPE
    // (signal 13) and bit 16 for SIGCHLD (signal 17), since bit n-1 stands for signal n.
    TempFolder folder;
    folder.write_tool("tool",
                      "cat\n"
                      "echo \"stdin=$(readlink /proc/self/fd/0)\"\n"
                      "echo \"probe=$DORUMI_PROBE\"\n"
                      "echo \"pwd=$(pwd)\"\n"
                      "if [ -e /proc/$$/fd/$1 ]; then echo leaked=yes; else echo leaked=no; fi\n"
                      "mask=$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status)\n"
                      "echo \"sigpipe-ignored=$(( 0x$mask >> 12 & 1 ))\"\n"
                      "echo \"sigchld-ignored=$(( 0x$mask >> 16 & 1 ))\"");
    ::setenv("DORUMI_PROBE", "inherited", 1);
    // The descriptor's number is passed to the tool, which checks whether the same number is open
    // in the child.
    int stray = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(stray, 3);
    // SIGPIPE is ignored here during the run, so the child showing it at its default proves that
    // the spawn resets it.
    auto saved_pipe = ::signal(SIGPIPE, SIG_IGN);

    auto outcome = run_program("tool", {std::to_string(stray)}, {folder.path()});

    ::signal(SIGPIPE, saved_pipe);
    ::close(stray);
    ::unsetenv("DORUMI_PROBE");
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->standard_output,
              "stdin=/dev/null\nprobe=inherited\npwd=" + std::filesystem::current_path().string() +
                  "\nleaked=no\nsigpipe-ignored=0\nsigchld-ignored=0\n");
}

// A launcher that ignores SIGCHLD hands that on through exec, and the kernel would then reap each
// tool before we wait for it. Cases above run again in a copy of this test program started so.
TEST(ProcessRun, KeepsExitCodesUnderAnInheritedIgnoredSigchld) {
    TempFolder folder;
    // The wrapper ignores SIGCHLD and then execs its arguments, so the copy of this test program
    // runs with SIGCHLD ignored from the start.
    folder.write("ignoring-sigchld", "#!/bin/bash\ntrap '' CHLD\nexec \"$@\"\n", 0755);
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    auto outcome = run_program(
        "ignoring-sigchld",
        {self.string(), "--gtest_filter=ProcessRun.ExitCodes:ProcessRun.ChildSurroundings"}, {folder.path()});
    ASSERT_TRUE(outcome) << outcome.error();
    // The copy passes only if it exits 0 and gtest reports both filtered tests as passed; its
    // output is shown on failure.
    EXPECT_EQ(outcome->exit_code, 0) << outcome->standard_output;
    EXPECT_NE(outcome->standard_output.find("[  PASSED  ] 2 tests."), std::string::npos)
        << outcome->standard_output;
}

}  // namespace
