#include "shell/app.h"

#include "settings/context.h"

namespace shell {

RunResult build_and_run(AppBuilder builder, dorumi::ApplicationContext context) {
    // Nothing to host the page in: both are released here, as a failed run would release them.
    static_cast<void>(builder);
    static_cast<void>(context);
    return platform::unexpected(
        std::string("the Windows web-view host is not part of this build: the system web view's SDK was not "
                    "available to it"));
}

}  // namespace shell
