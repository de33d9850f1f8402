#pragma once
// A fresh directory under the system's temporary folder, removed with its contents.
#include <filesystem>
#include <string>

namespace kavoru::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `content` (bytes as given) to path()/name and returns the full path.
    std::filesystem::path write(const std::string& name, const std::string& content) const;
    // The whole content of path()/name, or "" when it cannot be read.
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

}  // namespace kavoru::testing
