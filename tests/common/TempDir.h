// A fresh directory for one test, removed with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testutil {

class TempDir {
  public:
    // Creates <parent>/<name>-XXXXXX; the parent is the system's temporary directory unless given.
    explicit TempDir(const std::string& name = "test", const std::string& parent = {}) {
        const std::string base =
            parent.empty() ? std::filesystem::temp_directory_path().string() : parent;
        std::string pattern = base + "/" + name + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& str() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file below the directory and returns its path.
    std::string Write(const std::string& fileName, const std::string& text) const {
        const std::string path = *this / fileName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + path);
        return path;
    }

  private:
    std::string path_;
};

} // namespace testutil
