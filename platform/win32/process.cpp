#include "platform/process.h"

#include <windows.h>

#include <utility>

#include "platform/win32/text.h"

namespace platform {
namespace {

using win32::to_utf16;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(HANDLE handle = nullptr) {
        if (handle_) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

std::string failure_text(DWORD code) {
    std::string message = win32::system_message(code);
    if (message.empty()) message = "unknown error";
    return message + " (os error " + std::to_string(code) + ")";
}

RunOutcome failure(DWORD code) {
    return unexpected(failure_text(code));
}

std::filesystem::path executable_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

template <typename Getter>
std::filesystem::path system_folder(Getter getter) {
    const UINT needed = getter(nullptr, 0);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const UINT length = getter(buffer.data(), needed);
    if (length == 0 || length >= needed) return {};
    buffer.resize(length);
    return buffer;
}

std::wstring environment_variable(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), needed);
    if (length == 0 || length >= needed) return {};
    buffer.resize(length);
    return buffer;
}

bool is_file(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The quoting that the C runtime's command-line parser undoes: backslashes are literal unless
// they stand before a quote, so only those runs are doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

struct Reader {
    HANDLE pipe;
    std::string bytes;
    DWORD error = 0;
};

DWORD read_to_end(Reader& reader) {
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(reader.pipe, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            // The child closing its end is the pipe's end of file.
            if (error != ERROR_BROKEN_PIPE) reader.error = error;
            return 0;
        }
        // On a pipe, reading nothing means that the child wrote nothing; more may follow.
        reader.bytes.append(chunk, got);
    }
}

DWORD WINAPI read_thread(void* reader) {
    return read_to_end(*static_cast<Reader*>(reader));
}

struct Child {
    Handle process;
    Handle output;  // our read ends of the child's two pipes
    Handle error;
};

// Every inheritable handle of the process goes to each child made while it exists. Making the
// handles and the child and closing our copies of its ends under one lock keeps a child that
// another thread starts from holding this child's pipes open, so that our reads end with it.
Expected<Child, DWORD> start_child(const std::filesystem::path& program, std::wstring& command_line) {
    static SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&lock);
    struct Unlock {
        ~Unlock() { ReleaseSRWLockExclusive(&lock); }
    } unlock;  // declared first, so released after every handle below is closed

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_input) return unexpected(GetLastError());

    Handle pipes[2][2];  // [stream][0 = our read end, 1 = the child's write end]
    for (auto& pipe : pipes) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return unexpected(GetLastError());
        pipe[0].reset(read_end);
        pipe[1].reset(write_end);
        // Only the child's ends are handed down; a read end left in the child would keep the
        // pipe open after the child is gone.
        if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) return unexpected(GetLastError());
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = pipes[0][1].get();
    startup.hStdError = pipes[1][1].get();

    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
        return unexpected(GetLastError());
    }
    CloseHandle(info.hThread);
    // Our copies of the child's ends go with this scope; the reads would never end otherwise.
    return Child{Handle(info.hProcess), std::move(pipes[0][0]), std::move(pipes[1][0])};
}

}  // namespace

std::vector<std::filesystem::path> default_search_folders() {
    std::vector<std::filesystem::path> folders;
    auto add = [&folders](std::filesystem::path folder) {
        if (!folder.empty()) folders.push_back(std::move(folder));
    };
    add(executable_folder());
    add(system_folder(GetSystemDirectoryW));
    add(system_folder(GetWindowsDirectoryW));

    const std::wstring path = environment_variable(L"PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring entry = path.substr(start, end - start);
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
            entry = entry.substr(1, entry.size() - 2);
        }
        // An empty or relative entry would name the working directory, which is never searched.
        std::filesystem::path folder(entry);
        if (folder.is_absolute()) add(std::move(folder));
        start = end + 1;
    }
    return folders;
}

RunOutcome run_program(std::string_view name, const std::vector<std::string>& args,
                       const std::vector<std::filesystem::path>& search_folders) {
    const std::wstring file_name = to_utf16(name) + L".exe";
    std::filesystem::path program;
    for (const auto& folder : search_folders) {
        if (folder.empty()) continue;
        auto candidate = folder / file_name;
        if (is_file(candidate)) {
            program = std::move(candidate);
            break;
        }
    }
    if (program.empty()) return unexpected(std::string("program not found"));

    std::wstring command_line;
    append_quoted(command_line, program.wstring());
    for (const auto& arg : args) {
        command_line += L' ';
        append_quoted(command_line, to_utf16(arg));
    }

    auto child = start_child(program, command_line);
    if (!child) return failure(child.error());

    Handle& process = child->process;
    Reader output{child->output.get(), {}, 0};
    Reader error{child->error.get(), {}, 0};
    Handle error_thread(CreateThread(nullptr, 0, read_thread, &error, 0, nullptr));
    if (!error_thread) {
        const DWORD code = GetLastError();
        // Nobody would drain standard error; let the child go rather than wait on it forever.
        TerminateProcess(process.get(), 1);
        return failure(code);
    }
    read_to_end(output);
    WaitForSingleObject(error_thread.get(), INFINITE);

    if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) return failure(GetLastError());
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.get(), &exit_code)) return failure(GetLastError());
    if (output.error != 0) return failure(output.error);
    if (error.error != 0) return failure(error.error);

    return ProcessResult{static_cast<int>(exit_code), std::move(output.bytes), std::move(error.bytes)};
}

}  // namespace platform
