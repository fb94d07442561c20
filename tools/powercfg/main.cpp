// A stand-in for the system's power configuration tool, for machines that have none. It keeps the
// active plan's display idle time-out for mains and battery power, in seconds, in a small state
// file, and answers the one query and the two changes that the program makes.
//
// State: $XDG_STATE_HOME/dorumi-powercfg/state (or $HOME/.local/state/...), two lines
// "ac=SECONDS" and "dc=SECONDS"; 600 and 300 while there is no file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

namespace fs = std::filesystem;

struct Failure {
    std::string message;
};

struct State {
    std::uint32_t ac_seconds = 600;
    std::uint32_t dc_seconds = 300;
};

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t limit) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit) return std::nullopt;
    }
    return value;
}

fs::path state_file() {
    const char* state_home = std::getenv("XDG_STATE_HOME");
    if (state_home != nullptr && fs::path(state_home).is_absolute()) {
        return fs::path(state_home) / "dorumi-powercfg" / "state";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || !fs::path(home).is_absolute()) {
        throw Failure{"no state folder: neither XDG_STATE_HOME nor HOME is an absolute path"};
    }
    return fs::path(home) / ".local" / "state" / "dorumi-powercfg" / "state";
}

// The state is two short lines; anything much larger is not ours, and is refused before it is read.
constexpr std::uintmax_t MAX_STATE_BYTES = 4096;

// A text from outside shown in an error: quoted, at most its first 32 bytes, and with every byte
// that is not printable ASCII written as \xNN, so the error stays one short line whatever the text.
std::string shown(std::string_view text) {
    constexpr std::size_t MAX_SHOWN = 32;
    std::string out = "\"";
    for (char c : text.substr(0, MAX_SHOWN)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    if (text.size() > MAX_SHOWN) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

// A state file that exists but cannot be read is an error: silently starting over from the
// defaults would lose the user's setting at the next change.
State read_state(const fs::path& file) {
    const std::string cannot_read = "cannot read " + file.string();
    std::error_code error;
    auto status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) return {};
    if (error) throw Failure{cannot_read + ": " + error.message()};
    // A folder, a device or a pipe could be endless, or block the reader for ever.
    if (status.type() != fs::file_type::regular) throw Failure{cannot_read + ": not a regular file"};
    const std::string too_large = cannot_read + ": larger than " + std::to_string(MAX_STATE_BYTES) + " bytes";
    auto size = fs::file_size(file, error);
    if (error) throw Failure{cannot_read + ": " + error.message()};
    if (size > MAX_STATE_BYTES) throw Failure{too_large};

    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure{cannot_read};
    // The file may have grown since its size was looked at.
    std::string text(MAX_STATE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) throw Failure{cannot_read};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MAX_STATE_BYTES) throw Failure{too_large};

    std::optional<std::uint64_t> ac;
    std::optional<std::uint64_t> dc;
    std::string_view rest = text;
    for (int number = 1; !rest.empty(); ++number) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);

        const auto equals = line.find('=');
        const auto key = line.substr(0, equals);
        const auto value = equals == std::string_view::npos
                               ? std::nullopt
                               : parse_decimal(line.substr(equals + 1), 0xFFFFFFFFu);
        auto& slot = key == "ac" ? ac : dc;
        if (!value || (key != "ac" && key != "dc") || slot) {
            throw Failure{cannot_read + ": unexpected line " + std::to_string(number) + ": " + shown(line)};
        }
        slot = value;
    }
    if (!ac || !dc) throw Failure{cannot_read + ": a value is missing"};
    return {static_cast<std::uint32_t>(*ac), static_cast<std::uint32_t>(*dc)};
}

void create_state_folder(const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) throw Failure{"cannot create " + file.parent_path().string() + ": " + error.message()};
}

// Held from reading the state to renaming the new one over it. Two changes that overlap would
// otherwise both read the old state, and the later rename would drop the earlier change. The
// lock file stays: removing it would let a run that is waiting on it lock a file that no later
// run opens. A query takes no lock, as the rename already shows it either the old or the new state.
class StateLock {
public:
    explicit StateLock(const fs::path& state) {
        create_state_folder(state);
        auto path = state;
        path += ".lock";
#ifdef _WIN32
        handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) throw Failure{"cannot open " + path.string()};
        OVERLAPPED whole{};
        if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
            ::CloseHandle(handle_);
            throw Failure{"cannot lock " + path.string()};
        }
#else
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw Failure{"cannot open " + path.string() + ": " + std::generic_category().message(errno)};
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            throw Failure{"cannot lock " + path.string() + ": " + std::generic_category().message(error)};
        }
#endif
    }
    // Closing lets the lock go.
    ~StateLock() {
#ifdef _WIN32
        ::CloseHandle(handle_);
#else
        ::close(fd_);
#endif
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
#ifdef _WIN32
    HANDLE handle_;
#else
    int fd_;
#endif
};

// Written beside the state file and renamed over it, so the file is either the old one or the new
// one, never a half-written one.
void write_state(const fs::path& file, const State& state) {
    std::error_code error;
    create_state_folder(file);

    std::random_device random;
    auto temporary = file;
    temporary += ".tmp-" + std::to_string(random()) + std::to_string(random());
    const std::string text =
        "ac=" + std::to_string(state.ac_seconds) + "\ndc=" + std::to_string(state.dc_seconds) + "\n";

    std::FILE* out = std::fopen(temporary.string().c_str(), "wb");
    if (out == nullptr) throw Failure{"cannot write " + temporary.string()};
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
#ifndef _WIN32
    written = written && ::fsync(fileno(out)) == 0;
#endif
    written = std::fclose(out) == 0 && written;
    if (written) fs::rename(temporary, file, error);
    if (!written || error) {
        fs::remove(temporary, error);
        throw Failure{"cannot write " + file.string()};
    }
}

std::string hex32(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", static_cast<unsigned>(value));
    return buffer;
}

std::string report(const State& state) {
    std::ostringstream out;
    auto line = [&](std::string_view text) { out << text << "\r\n"; };
    line("Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)");
    line("  GUID Alias: SCHEME_BALANCED");
    line("  Subgroup GUID: 7516b95f-f776-4464-8c53-06167f40cc99  (Display)");
    line("    GUID Alias: SUB_VIDEO");
    line("    Power Setting GUID: 3c0bc021-c8a8-4e07-a973-6b14cbcb2b7e  (Turn off display after)");
    line("      GUID Alias: VIDEOIDLE");
    line("      Minimum Possible Setting: 0x00000000");
    line("      Maximum Possible Setting: 0xffffffff");
    line("      Possible Settings increment: 0x00000001");
    line("      Possible Settings units: Seconds");
    line("    Current AC Power Setting Index: " + hex32(state.ac_seconds));
    line("    Current DC Power Setting Index: " + hex32(state.dc_seconds));
    return out.str();
}

int run(const std::vector<std::string_view>& args) {
    if (args == std::vector<std::string_view>{"/query", "SCHEME_CURRENT", "SUB_VIDEO", "VIDEOIDLE"}) {
        const std::string text = report(read_state(state_file()));
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "/change" &&
        (args[1] == "monitor-timeout-ac" || args[1] == "monitor-timeout-dc")) {
        auto minutes = parse_decimal(args[2], 0xFFFFFFFFu / 60);
        if (!minutes) {
            throw Failure{"invalid minutes " + shown(args[2]) +
                          ": expected a whole number of at most 71582788"};
        }
        const auto file = state_file();
        StateLock lock(file);
        State state = read_state(file);
        auto seconds = static_cast<std::uint32_t>(*minutes * 60);
        (args[1] == "monitor-timeout-ac" ? state.ac_seconds : state.dc_seconds) = seconds;
        write_state(file, state);
        return 0;
    }
    std::string joined;
    for (auto arg : args) joined += (joined.empty() ? "" : " ") + std::string(arg);
    throw Failure{"invalid arguments " + shown(joined) +
                  ": expected /query SCHEME_CURRENT SUB_VIDEO VIDEOIDLE or "
                  "/change monitor-timeout-ac|monitor-timeout-dc MINUTES"};
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The report's CR LF line ends are ours; text mode would double the CR.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        return run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "powercfg: %s\n", failure.message.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "powercfg: %s\n", error.what());
    }
    return 1;
}
