/*
 * Creates an AppBuilder with a freshly drawn random invoke key and a handler that returns false
 * for every call; a failed draw becomes an error naming the system failure.
 */
#include "shell/app.h"

#include "platform/random.h"
#include "platform/startup_thread.h"

namespace shell {

platform::Expected<AppBuilder, std::string> AppBuilder::create() {
    AppBuilder builder;
    if (std::error_code failure = platform::fill_random(builder.key_))
        return platform::unexpected("cannot draw the invoke key: " +
                                    platform::describe_system_error(failure));
    builder.handler_ = [](CallRecord) { return false; };
    return builder;
}

}  // namespace shell
