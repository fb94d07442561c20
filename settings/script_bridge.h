#pragma once
// The page-start script that gives the page the shell's public script-API object.

#include <string_view>

namespace dorumi {

// Builds window.__SHELL__; its core.invoke(name, args) hands the call to
// window.__SHELL_INTERNALS__.invoke, which the shell's own page script sets up first.
std::string_view script_bridge();

}  // namespace dorumi
