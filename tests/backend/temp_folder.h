/*
 * TempFolder makes a unique folder under the system temp directory with mkdtemp when it is built,
 * and removes it with all its contents when destroyed, ignoring any error. Copying is deleted, so
 * exactly one object owns and removes each folder. write and write_tool create the parent folders,
 * write the content byte for byte and set the mode. read_file reads a whole file back as bytes.
 */
#pragma once
// A fresh folder per test, removed with everything in it afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace dorumi::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dorumi-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so on success pattern holds the created path; on
        // failure the constructor throws and nothing needs removing.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& name, const std::string& content,
                                mode_t mode = 0644) const {
        auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is destroyed, and so flushed and closed, at the end of this
        // statement, before chmod sets the mode.
        std::ofstream(file, std::ios::binary) << content;
        ::chmod(file.c_str(), mode);
        return file;
    }

    // A fixture tool: a tiny shell script.
    std::filesystem::path write_tool(const std::string& name, const std::string& body,
                                     mode_t mode = 0755) const {
        // The body is wrapped with a /bin/sh first line and a closing newline, and made executable
        // unless told otherwise.
        return write(name, "#!/bin/sh\n" + body + "\n", mode);
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads raw bytes to the end; a file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace dorumi::testing
