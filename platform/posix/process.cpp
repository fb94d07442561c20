// Process creation on POSIX: posix_spawn with both output streams drained through poll().

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

extern char** environ;

namespace platform {
namespace {

std::string failure_text(int error) {
    return std::generic_category().message(error) + " (os error " + std::to_string(error) + ")";
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// O_CLOEXEC from the start: another thread may spawn a process of its own at any moment, and a
// write end inherited there would keep our read from ever seeing the end of the stream.
Expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class FileActions {
public:
    FileActions() { error_ = ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() {
        if (error_ == 0) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    int init_error() const { return error_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    int error_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { error_ = ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() {
        if (error_ == 0) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    int init_error() const { return error_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    int error_;
};

bool is_existing_file(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::vector<std::filesystem::path>& folders) {
    if (name.empty()) return std::nullopt;
    for (const auto& folder : folders) {
        if (folder.empty() || !folder.is_absolute()) continue;
        auto candidate = folder / std::string(name);
        if (is_existing_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// A parent that ignores SIGCHLD hands that on through exec, and while SIGCHLD is ignored the
// kernel reaps every child the moment it ends: waitpid then finds no child, and the exit code is
// lost. So the process puts SIGCHLD back to its default once, as it is loaded: that is before
// main, and so before the toolkit or anything else has started a thread. The disposition belongs
// to the whole process, and doing this later, with threads about, could undo a handler that
// another thread installed between our look and our change. Only an ignored SIGCHLD is touched;
// a handler is left alone. For SIGCHLD the default discards the signal just as ignoring does, so
// nothing else in the process notices; the one difference is that an ended child now waits to be
// waited for.
struct KeepChildExitStatus {
    KeepChildExitStatus() {
        struct sigaction current {};
        if (::sigaction(SIGCHLD, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) return;
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        ::sigaction(SIGCHLD, &defaults, nullptr);
    }
} keep_child_exit_status;

// Blocked and ignored signals are inherited through exec. A tool started from a program that
// ignores SIGPIPE would never die of a closed pipe, as tools expect to, and one that inherits an
// ignored SIGCHLD would lose the exit codes of its own children, as we would have.
int prepare_attributes(SpawnAttributes& attributes) {
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    if (int error = ::posix_spawnattr_setsigmask(attributes.get(), &empty)) return error;
    if (int error = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults)) return error;
    return ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

int prepare_file_actions(FileActions& actions, const Pipe& out, const Pipe& err) {
    auto* a = actions.get();
    if (int error = ::posix_spawn_file_actions_addopen(a, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
        return error;
    if (int error = ::posix_spawn_file_actions_adddup2(a, out.write_end.get(), STDOUT_FILENO)) return error;
    if (int error = ::posix_spawn_file_actions_adddup2(a, err.write_end.get(), STDERR_FILENO)) return error;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that other code of the process opened without O_CLOEXEC stay with us too.
    if (int error = ::posix_spawn_file_actions_addclosefrom_np(a, STDERR_FILENO + 1)) return error;
#endif
    return 0;
}

// Reads both streams to their end side by side, so a tool that fills one pipe while we wait on
// the other can never stall.
int drain(Fd& out, Fd& err, std::string& out_bytes, std::string& err_bytes) {
    std::array<char, 65536> buffer;
    while (out.get() >= 0 || err.get() >= 0) {
        std::array<pollfd, 2> polled{{{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}}};
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        std::array<std::pair<Fd*, std::string*>, 2> streams{{{&out, &out_bytes}, {&err, &err_bytes}}};
        for (std::size_t i = 0; i < streams.size(); ++i) {
            auto [fd, bytes] = streams[i];
            if (fd->get() < 0 || polled[i].revents == 0) continue;
            ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
            if (n > 0) {
                bytes->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0) {
                fd->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return errno;
            }
        }
    }
    return 0;
}

Expected<int, int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return unexpected(errno);
    }
    return status;
}

}  // namespace

std::vector<std::filesystem::path> default_search_folders() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && self.has_parent_path()) folders.push_back(self.parent_path());

    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            auto colon = rest.find(':');
            std::filesystem::path entry(std::string(rest.substr(0, colon)));
            // An empty or relative entry would mean the working directory, which is never searched.
            if (entry.is_absolute()) folders.push_back(std::move(entry));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return folders;
}

RunOutcome run_program(std::string_view name, const std::vector<std::string>& args,
                       const std::vector<std::filesystem::path>& search_folders) {
    auto program = find_program(name, search_folders);
    if (!program) return unexpected(std::string("program not found"));

    auto out = make_pipe();
    if (!out) return unexpected(failure_text(out.error()));
    auto err = make_pipe();
    if (!err) return unexpected(failure_text(err.error()));

    pid_t pid = 0;
    {
        FileActions actions;
        if (actions.init_error()) return unexpected(failure_text(actions.init_error()));
        if (int error = prepare_file_actions(actions, *out, *err)) return unexpected(failure_text(error));
        SpawnAttributes attributes;
        if (attributes.init_error()) return unexpected(failure_text(attributes.init_error()));
        if (int error = prepare_attributes(attributes)) return unexpected(failure_text(error));

        std::string path = program->string();
        std::vector<char*> argv;
        argv.reserve(args.size() + 2);
        // The tool sees the name it was asked for, as a shell would show it.
        std::string argv0(name);
        argv.push_back(argv0.data());
        std::vector<std::string> words(args);
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        // glibc reports a failed exec (not executable, not a program) as the result here.
        if (int error =
                ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ)) {
            return unexpected(failure_text(error));
        }
    }

    // Our copies of the write ends must go, or the streams never end.
    out->write_end.reset();
    err->write_end.reset();

    ProcessResult result;
    int read_error = drain(out->read_end, err->read_end, result.standard_output, result.standard_error);
    out->read_end.reset();
    err->read_end.reset();

    auto status = wait_for(pid);
    if (!status) return unexpected(failure_text(status.error()));
    if (read_error) return unexpected(failure_text(read_error));
    if (WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
    return result;
}

}  // namespace platform
