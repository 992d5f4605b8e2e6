// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory under the system temporary directory, removed with its
// content when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zt::test {

// Not copyable, so exactly one object removes the directory; if mkdtemp fails, path_ stays empty.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zttest-XXXXXX").string();
        // mkdtemp replaces the trailing six X of the pattern in place, so the string must be
        // writable and end that way; it returns null when no directory could be made.
        char* made = mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Only joins text, creating nothing: a directory "/tmp/zttest-abc123" with "a.emf" gives
    // "/tmp/zttest-abc123/a.emf".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary and truncating, so the file holds exactly these bytes afterwards, whatever was there
    // before.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads every byte up to the end; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace zt::test
