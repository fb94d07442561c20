#include "platform/library_search.h"

#include <windows.h>

namespace platform {

void restrict_library_search() {
    // Also covers the libraries that system libraries load on our behalf. A load that needs the
    // program's folder (the web view's loader) asks for it by flag.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace platform
