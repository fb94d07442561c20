// The start-up steps: every failure path ends the process with 101 and its text; a good start
// hands the shell a builder with our handler and the context built on the 8 MiB thread.

#include "src/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/startup_thread.h"
#include "settings/context.h"
#include "shell/assets.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

dorumi::StartupSteps real_thread_steps() {
    return {
        .start_thread = platform::start_thread,
        .join_thread = platform::join_thread,
        .build_context = dorumi::run_context_thread,
        .run = [](shell::AppBuilder, dorumi::ApplicationContext) -> shell::RunResult {
            std::fputs("shell ran\n", stderr);
            return std::monostate{};
        },
    };
}

// One failure path: name labels the test and PrintTo's output, steps differ from real_thread_steps
// in one step, and standard_error is matched against everything the dying process wrote there.
struct Failure {
    const char* name;
    dorumi::StartupSteps steps;
    testing::Matcher<const std::string&> standard_error;
};

std::vector<Failure> failures() {
    std::vector<Failure> list;

    dorumi::StartupSteps no_thread = real_thread_steps();
    // Refuses every thread with EAGAIN and starts nothing; on Linux EAGAIN is 11, which the
    // expected "Os { code: 11, ... }" text carries with the system's message for it.
    no_thread.start_thread = [](const std::string&, std::size_t, void (*)(void*), void*,
                                platform::NativeThread&) {
        return std::error_code(EAGAIN, std::system_category());
    };
    list.push_back({"thread_refused", no_thread,
                    AllOf(HasSubstr("thread 'main' failed"),
                          HasSubstr("unable to create thread with 8MiB stack: Os { code: 11, message: "
                                    "\"Resource temporarily unavailable\" }"),
                          Not(HasSubstr("shell ran")))});

    dorumi::StartupSteps context_fails = real_thread_steps();
    // The thrown message must appear after the context thread's name, followed by the fixed line
    // about the generated context.
    context_fails.build_context = [](shell::AssetTable) -> dorumi::ApplicationContext {
        throw std::runtime_error("no context today");
    };
    list.push_back({"context_fails", context_fails,
                    AllOf(HasSubstr("thread 'generated-context-creation' failed:\nno context today\n"
                                    "the generated application context failed during its creation\n"),
                          Not(HasSubstr("shell ran")))});

    dorumi::StartupSteps run_fails = real_thread_steps();
    // A run that returns an error instead of throwing; its string must follow the fixed prefix, on
    // the main thread's failure line.
    run_fails.run = [](shell::AppBuilder, dorumi::ApplicationContext) -> shell::RunResult {
        return platform::unexpected(std::string("cannot open the display"));
    };
    list.push_back({"run_fails", run_fails,
                    HasSubstr("thread 'main' failed:\n도르미 앱 실행 실패: cannot open the display\n")});
    return list;
}

// Without this, gtest would print the case as raw bytes in failure messages.
void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class StartupFailure : public testing::TestWithParam<Failure> {
protected:
    // The threadsafe style re-runs the test binary for the child instead of only forking, since
    // app_main starts threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(StartupFailure, EndsWith101AndItsText) {
    const Failure& failure = GetParam();
    // std::exit on app_main's return makes a path that returns instead of ending the process exit
    // with that return value, which then fails unless it is 101.
    EXPECT_EXIT(std::exit(dorumi::app_main(failure.steps)), testing::ExitedWithCode(101),
                failure.standard_error);
}

INSTANTIATE_TEST_SUITE_P(Paths, StartupFailure, testing::ValuesIn(failures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Allocation failure takes another path than the 101 exit: the process aborts with SIGABRT after
// writing "memory allocation failed".
TEST(Startup, OutOfMemoryWhileBuildingIsNotAStartUpFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dorumi::StartupSteps steps = real_thread_steps();
    steps.build_context = [](shell::AssetTable) -> dorumi::ApplicationContext { throw std::bad_alloc(); };
    EXPECT_EXIT(std::exit(dorumi::app_main(steps)), testing::KilledBySignal(SIGABRT),
                HasSubstr("memory allocation failed"));
}

// What the shell's run receives on a good start, and where the context was built.
struct Observed {
    std::string thread_name;
    std::size_t stack_bytes = 0;
    bool ran = false;
    // Starts true, so the check that it is false fails if run never gets to record it.
    bool handler_takes_unknown = true;
    // A call only the router takes; without its minutes it is refused before any tool runs.
    bool handler_takes_ours = false;
    std::optional<shell::Response> answer_to_ours;
    bool table_is_the_page_table = false;
    std::size_t windows = 0;
};
// The step lambdas capture nothing and report through this global, which the test resets first.
Observed observed;

TEST(Startup, HandsTheShellOurHandlerAndTheContextFromTheStartUpThread) {
    observed = {};
    dorumi::StartupSteps steps = real_thread_steps();
    // Records the name and stack size of the thread the context is built on, then builds it as the
    // real step does.
    steps.build_context = [](shell::AssetTable table) {
        // Linux thread names hold 15 bytes plus the NUL, and pthread_getname_np wants at least 16.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        observed.thread_name = name;
        pthread_attr_t attributes;
        // The attributes of the running thread must be destroyed once read.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &observed.stack_bytes);
            pthread_attr_destroy(&attributes);
        }
        return dorumi::run_context_thread(table);
    };
    steps.run = [](shell::AppBuilder builder, dorumi::ApplicationContext context) -> shell::RunResult {
        observed.ran = true;
        // A call with empty JSON arguments whose reply handle hands the answer to deliver.
        const auto call = [](const char* command, std::function<void(const shell::Response&)> deliver) {
            return shell::CallRecord{
                command, nlohmann::json::object(),
                shell::ReplyHandle(std::make_shared<shell::AnswerSlot>(std::move(deliver)), command, 1, 2),
                std::nullopt};
        };
        // Returns whether the handler took the call; an unknown command is refused, so deliver may
        // be null.
        observed.handler_takes_unknown = builder.handler()(call("no_such_command", nullptr));
        // Taken but answered with an error naming the minutes, because the arguments lack them.
        observed.handler_takes_ours =
            builder.handler()(call("set_monitor_timeout", [](const shell::Response& response) {
                observed.answer_to_ours = response;
            }));
        auto* assets = dynamic_cast<const shell::EmbeddedAssets*>(context.assets.get());
        observed.table_is_the_page_table = assets && assets->table() == page_asset_table();
        observed.windows = context.settings.windows.size();
        return std::monostate{};
    };

    // A good start returns 0 rather than ending the process, so observed is filled in this
    // process.
    EXPECT_EQ(dorumi::app_main(steps), 0);
    EXPECT_TRUE(observed.ran);
    EXPECT_FALSE(observed.handler_takes_unknown);
    EXPECT_TRUE(observed.handler_takes_ours) << "the builder's default handler, not route_command";
    ASSERT_TRUE(observed.answer_to_ours);
    EXPECT_FALSE(observed.answer_to_ours->ok);
    EXPECT_THAT(observed.answer_to_ours->json, HasSubstr("minutes"));
    EXPECT_TRUE(observed.table_is_the_page_table);
    EXPECT_EQ(observed.windows, 1u);
    // Linux keeps 15 bytes of a thread's name.
    EXPECT_EQ(observed.thread_name, std::string(dorumi::STARTUP_THREAD_NAME).substr(0, 15));
    // At least, since the system may round the reservation up.
    EXPECT_GE(observed.stack_bytes, 8u * 1024 * 1024);
}

TEST(StartupThread, AStackTheSystemRefusesStartsNothing) {
    static bool started = false;
    platform::NativeThread thread;
    // Half of size_t's range is a stack no system reserves; started stays false unless the
    // function runs.
    std::error_code failure = platform::start_thread(
        "too big", std::numeric_limits<std::size_t>::max() / 2, [](void*) { started = true; }, nullptr,
        thread);
    EXPECT_TRUE(failure);
    EXPECT_EQ(thread.handle, nullptr);
    EXPECT_FALSE(started);
}

TEST(StartupThread, ShortensALongNameWithoutSplittingACharacter) {
    // Static so the captureless lambda can write it; join_thread returns only after the thread
    // has.
    static char name[16];
    platform::NativeThread thread;
    auto read_name = [](void*) { pthread_getname_np(pthread_self(), name, sizeof name); };
    // 19 bytes; the 15-byte cut falls inside the fifth Korean character.
    ASSERT_FALSE(platform::start_thread("a가나다라마바", 65536, read_name, nullptr, thread));
    platform::join_thread(thread);
    // "a" plus six 3-byte characters is 19 bytes; 15 bytes would end one byte into the fifth
    // character (bytes 14 to 16), so only the 13 bytes up to the fourth are kept.
    EXPECT_STREQ(name, "a가나다라");
}

}  // namespace
