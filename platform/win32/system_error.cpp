#include <string>
#include <system_error>

#include "platform/startup_thread.h"
#include "platform/win32/text.h"

namespace platform {

std::string describe_system_error(std::error_code error) {
    // The runtime's own text for a Win32 code is not the system's wording; ask the system.
    std::string message;
    if (error.category() == std::system_category()) {
        message = win32::system_message(static_cast<unsigned long>(error.value()));
    }
    if (message.empty()) message = error.message();
    return "Os { code: " + std::to_string(error.value()) + ", message: \"" + message + "\" }";
}

}  // namespace platform
