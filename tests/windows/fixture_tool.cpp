// A stand-in child for the process tests: each mode shows one thing the parent must get right.
//   args          each argument as the child sees it, in UTF-8, each followed by a NUL byte
//   flood N       N bytes on standard output and N on standard error, in turns
//   stdin         how many bytes standard input held
//   exit N        ends with exit code N
//   env NAME      the value of an environment variable, in UTF-8
//   whoami        the child's own path, in UTF-8
//   /change ...   a power-configuration change, as the program makes it: appends its words to the
//                 file DORUMI_FIXTURE_LOG and exits with the code DORUMI_FIXTURE_EXIT_AC or _DC
//                 gives for the power source its second word names
//   /query ...    the display time-out query: appends its words to DORUMI_FIXTURE_LOG and reports
//                 600 seconds on mains power and 300 on battery

#include <windows.h>
// Needs windows.h before it.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length - 1 : 0, '\0');
    if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

void write(DWORD stream, const std::string& bytes) {
    HANDLE handle = GetStdHandle(stream);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote,
                       nullptr)) {
            ExitProcess(90);
        }
        done += wrote;
    }
}

// Appends the call's words, each followed by "|", as one line to DORUMI_FIXTURE_LOG.
bool log_words(int argc, wchar_t** argv) {
    wchar_t log[32768] = L"";
    if (!GetEnvironmentVariableW(L"DORUMI_FIXTURE_LOG", log, 32768)) return false;
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string line;
    for (int i = 1; i < argc; ++i) line += utf8(argv[i]) + "|";
    line += "\n";
    DWORD wrote = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    CloseHandle(file);
    return true;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 91;
    const std::wstring mode = argv[1];

    if (mode == L"args") {
        std::string out;
        for (int i = 2; i < argc; ++i) {
            out += utf8(argv[i]);
            out += '\0';
        }
        write(STD_OUTPUT_HANDLE, out);
    } else if (mode == L"flood" && argc == 3) {
        std::size_t left = std::wcstoul(argv[2], nullptr, 10);
        const std::string out_chunk(4096, 'o');
        const std::string err_chunk(4096, 'e');
        while (left > 0) {
            const std::size_t n = left < out_chunk.size() ? left : out_chunk.size();
            write(STD_OUTPUT_HANDLE, out_chunk.substr(0, n));
            write(STD_ERROR_HANDLE, err_chunk.substr(0, n));
            left -= n;
        }
    } else if (mode == L"stdin") {
        std::size_t total = 0;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            total += got;
        }
        write(STD_OUTPUT_HANDLE, std::to_string(total));
    } else if (mode == L"exit" && argc == 3) {
        ExitProcess(std::wcstoul(argv[2], nullptr, 10));
    } else if (mode == L"env" && argc == 3) {
        std::vector<wchar_t> value(32768, L'\0');
        if (!GetEnvironmentVariableW(argv[2], value.data(), static_cast<DWORD>(value.size()))) return 92;
        write(STD_OUTPUT_HANDLE, utf8(value.data()));
    } else if (mode == L"whoami") {
        std::vector<wchar_t> path(32768, L'\0');
        GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        write(STD_OUTPUT_HANDLE, utf8(path.data()));
    } else if (mode == L"/change" && argc == 4) {
        const std::wstring setting = argv[2];
        const wchar_t* code_name = setting == L"monitor-timeout-ac"   ? L"DORUMI_FIXTURE_EXIT_AC"
                                   : setting == L"monitor-timeout-dc" ? L"DORUMI_FIXTURE_EXIT_DC"
                                                                      : nullptr;
        wchar_t code[32] = L"";
        if (!code_name || !GetEnvironmentVariableW(code_name, code, 32)) return 94;
        if (!log_words(argc, argv)) return 95;
        ExitProcess(std::wcstoul(code, nullptr, 10));
    } else if (mode == L"/query") {
        if (!log_words(argc, argv)) return 95;
        write(STD_OUTPUT_HANDLE,
              "Power Setting GUID: 3c0bc021-c8a8-4e07-a973-6b14cbcb2b7e  (Turn off display after)\r\n"
              "    Current AC Power Setting Index: 0x00000258\r\n"
              "    Current DC Power Setting Index: 0x0000012c\r\n");
    } else {
        return 93;
    }
    return 0;
}
