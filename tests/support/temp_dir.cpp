/*
 * Creates a uniquely named directory with mkdtemp on construction and deletes it recursively on
 * destruction. write() and read() work on files given relative to it.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavoru::testing {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "kavoru-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so templ then holds the real directory name.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload lets a failed removal pass silently instead of throwing from a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
    auto file = path_ / name;
    // Parent directories are created, so names like "sub/file.json" work.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    return file;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace kavoru::testing
