#include "settings/window_definition.h"

#include <utility>

namespace dorumi {

WindowDefinition main_window_definition(std::string title) {
    WindowDefinition window;
    window.title = std::move(title);
    // The page is laid out for exactly this inner size.
    window.width = 400.0;
    window.height = 640.0;
    window.center = true;
    window.resizable = false;
    return window;
}

}  // namespace dorumi
