#pragma once

namespace platform {

// From here on, libraries loaded by bare name come from the system's own folder alone, so that a
// library of the same name planted beside the program is never taken. Called first thing, before
// anything loads a library.
void restrict_library_search();

}  // namespace platform
