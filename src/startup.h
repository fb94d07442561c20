#pragma once
// The program's start-up: the shell's builder with our one handler, the application context
// built on a thread of its own, and the hand-over to the shell.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/startup_thread.h"
#include "settings/context.h"
#include "shell/app.h"
#include "shell/assets.h"

namespace dorumi {

inline constexpr std::string_view RUN_FAILED_TEXT = "도르미 앱 실행 실패";
inline constexpr std::string_view THREAD_FAILED_TEXT = "unable to create thread with 8MiB stack";
// Written after the start-up thread's own failure report.
inline constexpr std::string_view CONTEXT_FAILED_TEXT =
    "the generated application context failed during its creation";

// Names the start-up thread in failure reports; the system may keep a shortened form.
inline constexpr std::string_view STARTUP_THREAD_NAME = "generated-context-creation";
// The context is built here rather than on the main thread, whose stack may be as small as 1 MiB.
inline constexpr std::size_t STARTUP_STACK_BYTES = 8'388'608;

inline constexpr int STARTUP_FAILED_EXIT_CODE = 101;

// What start-up needs from outside. The program passes the real ones; a test passes failing
// substitutes to reach each failure path.
struct StartupSteps {
    std::function<std::error_code(const std::string& name, std::size_t stack_bytes, void (*entry)(void*),
                                  void* arg, platform::NativeThread& out)>
        start_thread;
    std::function<void(platform::NativeThread&)> join_thread;
    std::function<ApplicationContext(shell::AssetTable)> build_context;
    std::function<shell::RunResult(shell::AppBuilder, ApplicationContext)> run;
};

// The process's exit code, when start-up does not end the process itself: 0 after a run that
// returned without error, 101 after a failure (its text already on standard error).
int app_main(const StartupSteps& steps);

}  // namespace dorumi
