// The Win32 process creation, random source and start-up thread, run under Wine or Windows.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/random.h"
#include "platform/startup_thread.h"
#include "platform/win32/text.h"
#include "tests/windows/test_support.h"

namespace fs = std::filesystem;
using dorumi::win32_testing::own_folder;
using dorumi::win32_testing::ScopedVariable;
using dorumi::win32_testing::TempFolder;

namespace {

// run_program takes the name without ".exe"; the file beside the tests is dorumi-fixture-tool.exe.
constexpr const char* fixture = "dorumi-fixture-tool";

platform::RunOutcome run_fixture(const std::vector<std::string>& args) {
    return platform::run_program(fixture, args, {own_folder()});
}

// The words cover Windows command-line quoting: empty words, spaces and tabs, quotes, and
// backslashes that are literal except in runs before a quote or at a quoted word's end.
TEST(Win32RunProgram, EachArgumentReachesTheChildAsOneWord) {
    const std::vector<std::string> args = {
        "plain",
        "",
        "two words",
        "tab\there",
        "quote\"inside",
        "\"",
        "trailing backslash\\",
        "trailing\\",
        "two\\\\ backslashes",
        "backslash before quote\\\"",
        "\\\\server\\share\\",
        "new\nline",
        "한글 인자",
        "/change",
    };
    // Prepends the fixture's "args" mode, which echoes each later argument followed by a NUL.
    auto outcome = run_fixture([&] {
        std::vector<std::string> all{"args"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }());
    ASSERT_TRUE(outcome) << outcome.error();

    std::vector<std::string> seen;
    std::string word;
    // Splitting on NUL recovers each word as the child parsed it, empty ones included.
    for (char c : outcome->standard_output) {
        if (c == '\0') {
            seen.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    EXPECT_EQ(seen, args);
}

TEST(Win32RunProgram, BothStreamsAreReadToTheirEndSideBySide) {
    // Far more than a pipe holds: reading one stream to its end before the other would stall.
    constexpr std::size_t size = 4 * 1024 * 1024;
    auto outcome = run_fixture({"flood", std::to_string(size)});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, 0);
    EXPECT_EQ(outcome->standard_output, std::string(size, 'o'));
    EXPECT_EQ(outcome->standard_error, std::string(size, 'e'));
}

TEST(Win32RunProgram, StandardInputIsTheNullDevice) {
    auto outcome = run_fixture({"stdin"});
    ASSERT_TRUE(outcome) << outcome.error();
    // The "stdin" mode counts bytes to end of input; "0" means the child met the end at once
    // instead of waiting on an inherited console.
    EXPECT_EQ(outcome->standard_output, "0");
}

TEST(Win32RunProgram, TheEnvironmentIsInherited) {
    // A non-ASCII value checks the UTF-16 environment round trip to the child's UTF-8 output.
    ScopedVariable variable(L"DORUMI_FIXTURE_VALUE", L"값 value");
    auto outcome = run_fixture({"env", "DORUMI_FIXTURE_VALUE"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->standard_output, "값 value");
}

TEST(Win32RunProgram, ExitCodesComeBackWhole) {
    // 256 shows no cut to one byte; 0xC0000005 is above INT_MAX, so static_cast<int> gives a
    // negative value, and exit_code must carry the same 32 bits.
    for (unsigned long code : {0ul, 1ul, 2ul, 101ul, 255ul, 256ul, 0xC0000005ul}) {
        auto outcome = run_fixture({"exit", std::to_string(code)});
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->exit_code, static_cast<int>(code)) << code;
    }
}

TEST(Win32RunProgram, TheFirstFolderThatHoldsTheProgramWins) {
    TempFolder first, second, third;
    // A folder named like the program is no program.
    fs::create_directory(first.path() / "pick.exe");
    const auto in_second = second.add_fixture("pick");
    third.add_fixture("pick");

    auto outcome = platform::run_program("pick", {"whoami"}, {first.path(), second.path(), third.path()});
    ASSERT_TRUE(outcome) << outcome.error();
    // equivalent compares the files themselves, whatever the path's spelling.
    EXPECT_TRUE(fs::equivalent(fs::u8path(outcome->standard_output), in_second)) << outcome->standard_output;
}

TEST(Win32RunProgram, AProgramInAFolderWithSpacesGetsItsArgumentsWhole) {
    TempFolder folder;
    const auto spaced = folder.path() / "two words";
    fs::create_directory(spaced);
    fs::copy_file(own_folder() / (std::string(fixture) + ".exe"), spaced / "tool.exe");

    // The program's path has a space, so it must be quoted on the command line for "first" and
    // "second" to arrive as the only arguments.
    auto outcome = platform::run_program("tool", {"args", "first", "second"}, {spaced});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_code, 0);
    // 13 bytes: "first", NUL, "second", NUL; the length is given because the literal holds NULs.
    EXPECT_EQ(outcome->standard_output, std::string("first\0second\0", 13));
}

TEST(Win32RunProgram, AMissingProgramIsNotFound) {
    TempFolder empty;
    // No folders, an empty folder and an empty path all answer "program not found".
    for (const auto& folders : std::vector<std::vector<fs::path>>{{}, {empty.path()}, {fs::path()}}) {
        auto outcome = platform::run_program("dorumi-no-such-tool", {}, folders);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "program not found");
    }
}

TEST(Win32RunProgram, TheWorkingDirectoryIsNeverSearched) {
    TempFolder here;
    here.add_fixture("only-in-working-directory");
    std::wstring old(32768, L'\0');
    old.resize(GetCurrentDirectoryW(static_cast<DWORD>(old.size()), old.data()));
    ASSERT_TRUE(SetCurrentDirectoryW(here.path().c_str()));
    // Neither ".", an empty entry nor a relative one may lead to the working directory; with no
    // folders given, the default search is used.
    ScopedVariable path(L"PATH", L".;;only-relative");

    auto outcome = platform::run_program("only-in-working-directory", {"whoami"});

    // Restored before the assertions so that a failing one leaves the directory as it was.
    SetCurrentDirectoryW(old.c_str());
    ASSERT_FALSE(outcome) << outcome->standard_output;
    EXPECT_EQ(outcome.error(), "program not found");
}

// A text file named .exe makes process creation fail with ERROR_BAD_EXE_FORMAT, 193.
TEST(Win32RunProgram, AFileThatIsNoProgramGivesTheSystemsMessageAndCode) {
    TempFolder folder;
    std::ofstream(folder.path() / "not-a-program.exe") << "this is text, not an executable image\r\n";

    auto outcome = platform::run_program("not-a-program", {}, {folder.path()});
    ASSERT_FALSE(outcome);
    const std::string message = platform::win32::system_message(ERROR_BAD_EXE_FORMAT);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(outcome.error(), message + " (os error 193)");
}

TEST(Win32SearchFolders, OwnFolderThenSystemThenWindowsThenAbsolutePathEntries) {
    // Only absolute entries follow the fixed folders: the empty, relative and "." entries go,
    // quotes around an entry are removed, and a trailing backslash is kept.
    ScopedVariable path(L"PATH", L"C:\\one;;relative\\dir;\"C:\\two words\";.;C:\\three\\;");
    wchar_t system[MAX_PATH];
    wchar_t windows[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    GetWindowsDirectoryW(windows, MAX_PATH);

    const std::vector<fs::path> expected = {own_folder(), system,           windows,
                                            L"C:\\one",   L"C:\\two words", L"C:\\three\\"};
    EXPECT_EQ(platform::default_search_folders(), expected);
}

TEST(Win32SystemText, MessagesLoseTheirTrailingLineBreak) {
    const std::string message = platform::win32::system_message(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
    EXPECT_NE(message.back(), ' ');
    // The same "Os { code, message }" form the start-up failure text uses.
    EXPECT_EQ(platform::describe_system_error({ERROR_FILE_NOT_FOUND, std::system_category()}),
              "Os { code: 2, message: \"" + message + "\" }");
}

TEST(Win32Random, FillsFromTheSystemSource) {
    std::array<std::uint8_t, 64> first{};
    std::array<std::uint8_t, 64> second{};
    // fill_random returns an error code, empty on success; an empty buffer succeeds too.
    ASSERT_FALSE(platform::fill_random(first));
    ASSERT_FALSE(platform::fill_random(second));
    // Two 64-byte draws from a working source are equal only by a 2^-512 chance.
    EXPECT_NE(first, second);
    EXPECT_FALSE(platform::fill_random({}));
}

// Filled by the thread and read after join_thread.
struct ThreadProbe {
    ULONG_PTR stack_low = 0;
    ULONG_PTR stack_high = 0;
    std::wstring description;
    bool deep_call_done = false;
};

// Uses most of an 8 MiB stack, which would overflow the main thread's 1 MiB.
__attribute__((noinline)) void use_stack(volatile char* sink) {
    // 7 MiB in one frame; writing both ends through volatile keeps the block in place, and sink
    // reads 1 + 2 = 3 only if the call returned.
    volatile char block[7 * 1024 * 1024];
    block[0] = 1;
    block[sizeof block - 1] = 2;
    *sink = static_cast<char>(block[0] + block[sizeof block - 1]);
}

void probe(void* arg) {
    auto& result = *static_cast<ThreadProbe*>(arg);
    // The low and high ends of the thread's reserved stack.
    GetCurrentThreadStackLimits(&result.stack_low, &result.stack_high);
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time, as kernel32 may lack GetThreadDescription; the text it gives is freed
    // with LocalFree.
    auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    if (get && SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
        result.description = text;
        LocalFree(text);
    }
    volatile char sink = 0;
    use_stack(&sink);
    result.deep_call_done = sink == 3;
}

TEST(Win32StartupThread, ReservesTheStackItIsAskedForAndCarriesItsName) {
    ThreadProbe result;
    platform::NativeThread thread;
    // 8388608 bytes is 8 MiB; the Korean name checks its conversion to the UTF-16 description.
    ASSERT_FALSE(platform::start_thread("설정 빌더", 8388608, probe, &result, thread));
    platform::join_thread(thread);
    // Joining clears the handle.
    EXPECT_EQ(thread.handle, nullptr);
    // Exactly the size asked for, with no rounding.
    EXPECT_EQ(result.stack_high - result.stack_low, 8388608u);
    EXPECT_EQ(result.description, L"설정 빌더");
    EXPECT_TRUE(result.deep_call_done);
}

}  // namespace
