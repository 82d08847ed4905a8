// A fresh directory for one test, removed with everything in it when the test is done.
#pragma once

#include "platform/Files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testutil {

// Creates <parent>/<name>-XXXXXX with a random suffix that no other directory has. The name is
// UTF-8.
inline std::filesystem::path MakeUniqueDirectory(const std::string& name,
                                                 const std::filesystem::path& parent) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 6; ++i)
            suffix += kChars[random() % (sizeof kChars - 1)];
        const std::filesystem::path dir = parent / platform::PathFromUtf8(name + "-" + suffix);
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) return dir;
        if (ec)
            throw std::runtime_error("cannot create " + platform::PathToUtf8(dir) + ": " +
                                     ec.message());
    }
    throw std::runtime_error("cannot create a directory " + name + " in " +
                             platform::PathToUtf8(parent));
}

class TempDir {
  public:
    // Creates <parent>/<name>-XXXXXX; the parent is the system's temporary directory unless given.
    explicit TempDir(const std::string& name = "test", const std::string& parent = {}) {
        const std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path()
                                                          : platform::PathFromUtf8(parent);
        path_ = platform::PathToUtf8(MakeUniqueDirectory(name, base));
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
        std::ofstream out(platform::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + path);
        return path;
    }

  private:
    std::string path_;
};

} // namespace testutil
