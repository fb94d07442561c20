// 도르미: sets after how many idle minutes the display switches off.

#include "platform/library_search.h"
#include "platform/startup_thread.h"
#include "settings/context.h"
#include "shell/app.h"
#include "src/startup.h"

// The command line is not read: the program takes no options.
int main() {
    platform::restrict_library_search();
    dorumi::StartupSteps steps{
        .start_thread = platform::start_thread,
        .join_thread = platform::join_thread,
        .build_context = dorumi::run_context_thread,
        .run = shell::build_and_run,
    };
    return dorumi::app_main(steps);
}
