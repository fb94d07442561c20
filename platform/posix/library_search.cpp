#include "platform/library_search.h"

namespace platform {

// The dynamic loader never searches the program's own folder: nothing to restrict.
void restrict_library_search() {}

}  // namespace platform
