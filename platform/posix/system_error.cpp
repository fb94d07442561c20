/*
 * Formats a system error as Os { code: N, message: "..." } text.
 */
#include <string>
#include <system_error>

#include "platform/startup_thread.h"

namespace platform {

std::string describe_system_error(std::error_code error) {
    return "Os { code: " + std::to_string(error.value()) + ", message: \"" + error.message() + "\" }";
}

}  // namespace platform
