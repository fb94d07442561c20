/*
 * Starts named threads with a stack size of the caller's choosing on pthreads. start_thread packs
 * the name, entry and argument into a heap Start that run takes over on the new thread, where it
 * sets the name and calls the entry. The pthread_t also lives on the heap, kept as the void* in
 * NativeThread::handle. join_thread joins the thread and frees that handle.
 */
#include "platform/startup_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

namespace platform {

namespace {

// Linux keeps at most 15 bytes of a thread's name; a longer name makes pthread_setname_np fail.
constexpr std::size_t OS_NAME_BYTES = 15;

// Names of 15 bytes or fewer pass unchanged. For 14 ASCII bytes followed by "é" (two bytes), byte
// 15 is a continuation byte, so cut backs up to 14 and both bytes of "é" are dropped.
std::string os_thread_name(const std::string& name) {
    if (name.size() <= OS_NAME_BYTES) return name;
    std::size_t cut = OS_NAME_BYTES;
    // Never split a UTF-8 sequence: back up to the first byte of the character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// Everything the new thread needs, handed over as one pointer because pthread_create passes only a
// void*.
struct Start {
    std::string os_name;
    void (*entry)(void*);
    void* arg;
};

// The unique_ptr frees the Start once entry returns. A failure from pthread_setname_np is ignored,
// so the thread still runs unnamed.
void* run(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    pthread_setname_np(pthread_self(), start->os_name.c_str());
    start->entry(start->arg);
    return nullptr;
}

class Attributes {
public:
    Attributes() { status_ = pthread_attr_init(&attr_); }
    ~Attributes() {
        if (status_ == 0) pthread_attr_destroy(&attr_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    int status() const { return status_; }
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_;
    int status_;
};

}  // namespace

std::error_code start_thread(const std::string& name, std::size_t stack_bytes, void (*entry)(void*),
                             void* arg, NativeThread& out) {
    Attributes attributes;
    if (attributes.status() != 0) return {attributes.status(), std::system_category()};
    if (int rc = pthread_attr_setstacksize(attributes.get(), stack_bytes); rc != 0)
        return {rc, std::system_category()};

    // Both allocations stay owned here until pthread_create succeeds, so on failure they are freed
    // and nothing leaks.
    auto start = std::make_unique<Start>(Start{os_thread_name(name), entry, arg});
    auto thread = std::make_unique<pthread_t>();
    if (int rc = pthread_create(thread.get(), attributes.get(), run, start.get()); rc != 0)
        return {rc, std::system_category()};
    start.release();  // the thread owns it now
    out.handle = thread.release();
    return {};
}

// The handle is cleared before joining, so a second call, or a call on a thread never started,
// finds null and does nothing.
void join_thread(NativeThread& thread) {
    std::unique_ptr<pthread_t> handle(static_cast<pthread_t*>(thread.handle));
    thread.handle = nullptr;
    if (handle) pthread_join(*handle, nullptr);
}

}  // namespace platform
