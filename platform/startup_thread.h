#pragma once
// A named thread with a stack size of our choosing, for work that must not run on the main
// thread's small stack.

#include <cstddef>
#include <string>
#include <system_error>

namespace platform {

struct NativeThread {
    void* handle = nullptr;
};

// Starts `entry(arg)` on a new thread. On failure nothing was started.
std::error_code start_thread(const std::string& name, std::size_t stack_bytes, void (*entry)(void*),
                             void* arg, NativeThread& out);

// Waits for the thread to end and releases it.
void join_thread(NativeThread& thread);

// The debug form of a system error, as shown after a start-up failure.
std::string describe_system_error(std::error_code error);

}  // namespace platform
