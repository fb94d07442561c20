#pragma once
// Helpers for the tests that run under Wine or Windows.

#include <windows.h>

#include <filesystem>
#include <string>

namespace dorumi::win32_testing {

inline std::filesystem::path own_folder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

// A fresh folder for one test, removed at its end.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("dorumi-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // A copy of the fixture tool built beside the tests, under a name of the test's choosing.
    std::filesystem::path add_fixture(const std::string& name) const {
        auto target = path_ / (name + ".exe");
        std::filesystem::copy_file(own_folder() / "dorumi-fixture-tool.exe", target);
        return target;
    }

private:
    std::filesystem::path path_;
};

// Sets an environment variable of this process (and so of its children) for one scope.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        std::wstring old(32768, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        if (length > 0) {
            old_ = old.substr(0, length);
            had_ = true;
        }
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

}  // namespace dorumi::win32_testing
