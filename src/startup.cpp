/*
 * Starts the program: it creates the shell's builder with route_command as its handler, builds the
 * application context on a thread with an 8 MiB stack, then moves builder and context into the run
 * step. The thread and app_main share only a ContextJob on app_main's stack, so the thread is
 * joined before the job is read. A failed builder, thread start or run writes its text to standard
 * error and returns 101. A failed context build ends the process at once with 101, and running out
 * of memory while building aborts.
 */
#include "src/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "src/commands.h"

namespace dorumi {

namespace {

// The failure report of a thread that cannot go on, as the runtime writes it.
void report_failure(std::string_view thread, std::string_view message) {
    std::fprintf(stderr, "thread '%.*s' failed:\n%.*s\n", static_cast<int>(thread.size()), thread.data(),
                 static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

// Carries the table into the thread and the context back out; context stays empty when build
// throws.
struct ContextJob {
    shell::AssetTable table;
    const std::function<ApplicationContext(shell::AssetTable)>* build;
    std::optional<ApplicationContext> context;
};

void run_context_job(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    try {
        job->context.emplace((*job->build)(std::move(job->table)));
    } catch (const std::bad_alloc&) {
        // Out of memory is not a start-up failure of ours: report it and stop at once.
        std::fputs("memory allocation failed\n", stderr);
        std::abort();
    } catch (const std::exception& failure) {
        report_failure(STARTUP_THREAD_NAME, failure.what());
    } catch (...) {
        report_failure(STARTUP_THREAD_NAME, "unknown failure");
    }
}

}  // namespace

int app_main(const StartupSteps& steps) {
    auto builder = shell::AppBuilder::create();
    if (!builder) {
        report_failure("main", builder.error());
        return STARTUP_FAILED_EXIT_CODE;
    }
    builder->invoke_handler(route_command);

    ContextJob job{page_asset_table(), &steps.build_context, std::nullopt};
    platform::NativeThread thread;
    if (std::error_code failure = steps.start_thread(std::string(STARTUP_THREAD_NAME), STARTUP_STACK_BYTES,
                                                     run_context_job, &job, thread)) {
        report_failure("main",
                       std::string(THREAD_FAILED_TEXT) + ": " + platform::describe_system_error(failure));
        return STARTUP_FAILED_EXIT_CODE;
    }
    steps.join_thread(thread);
    // An empty context means build threw, and run_context_job has already written that report.
    if (!job.context) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(CONTEXT_FAILED_TEXT.size()),
                     CONTEXT_FAILED_TEXT.data());
        std::fflush(stderr);
        // At once: the builder is not released and the shell never runs.
        std::_Exit(STARTUP_FAILED_EXIT_CODE);
    }

    shell::RunResult ran = steps.run(std::move(*builder), std::move(*job.context));
    if (!ran) {
        report_failure("main", std::string(RUN_FAILED_TEXT) + ": " + ran.error());
        return STARTUP_FAILED_EXIT_CODE;
    }
    return 0;
}

}  // namespace dorumi
