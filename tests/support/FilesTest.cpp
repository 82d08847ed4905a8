// Files and folders whose names are not plain ASCII, through the platform layer's UTF-8 paths.
#include "platform/Files.h"
#include "tests/common/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Latin-1 letters, Greek (outside the Windows ANSI code page 1252) and a character outside the
// Basic Multilingual Plane (a surrogate pair in UTF-16).
constexpr const char* kFolder = "Pr\xC3\xBC"
                                "fung \xCE\xA9\xCE\xBB \xF0\x9F\x9A\xA6";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Changes the current directory for one scope.
class ScopedCurrentDirectory {
  public:
    explicit ScopedCurrentDirectory(const fs::path& dir) : old_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~ScopedCurrentDirectory() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

  private:
    fs::path old_;
};

TEST(Utf8Paths, RoundTripEveryCharacter) {
    const std::string names[] = {kFolder, "a/b", "\xC3\xA4\xC3\xB6\xC3\xBC.txt", ""};
    for (const std::string& name : names)
        EXPECT_EQ(platform::PathToUtf8(platform::PathFromUtf8(name)), name);
}

TEST(Utf8Paths, FilesInANonAsciiFolder) {
    testutil::TempDir temp("files");
    const fs::path folder = fs::path(temp.Path()) / platform::PathFromUtf8(kFolder);
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string dir = platform::PathToUtf8(folder);
    const std::string file = dir + "/\xC3\xA4nderung \xCE\xA9.txt";

    EXPECT_TRUE(platform::DirectoryExists(dir));
    EXPECT_TRUE(platform::IsAbsolutePath(dir));
    EXPECT_FALSE(platform::FileExists(file));
    {
        std::unique_ptr<std::FILE, FileCloser> out(platform::OpenFile(file, "wb"));
        ASSERT_TRUE(out) << file;
        EXPECT_GE(std::fputs("Inhalt", out.get()), 0);
    }
    EXPECT_TRUE(platform::FileExists(file));
    EXPECT_FALSE(platform::DirectoryExists(file));
    {
        std::unique_ptr<std::FILE, FileCloser> in(platform::OpenFile(file, "rb"));
        ASSERT_TRUE(in);
        char buffer[16] = {};
        EXPECT_EQ(std::fread(buffer, 1, sizeof buffer - 1, in.get()), 6u);
        EXPECT_STREQ(buffer, "Inhalt");
    }
    // The name the file system holds is the one given, not a lossy ANSI form of it.
    bool listed = false;
    for (const auto& entry : fs::directory_iterator(folder))
        listed |= platform::PathToUtf8(entry.path().filename()) == "\xC3\xA4nderung \xCE\xA9.txt";
    EXPECT_TRUE(listed);

    ScopedCurrentDirectory cwd(folder);
    EXPECT_EQ(fs::path(platform::PathFromUtf8(platform::CurrentDirectory())), fs::current_path());
    EXPECT_EQ(platform::PathToUtf8(platform::PathFromUtf8(platform::CurrentDirectory()).filename()),
              kFolder);
}

TEST(Utf8Paths, MissingFilesAndFolders) {
    testutil::TempDir temp("files");
    const std::string missing = temp.Path() + "/" + kFolder + "/nichts.txt";
    EXPECT_FALSE(platform::FileExists(missing));
    EXPECT_FALSE(platform::DirectoryExists(missing));
    EXPECT_EQ(platform::OpenFile(missing, "rb"), nullptr);
    EXPECT_FALSE(platform::FileExists(""));
    EXPECT_FALSE(platform::IsAbsolutePath(""));
    EXPECT_FALSE(platform::IsAbsolutePath("relativ/" + std::string(kFolder)));
}

} // namespace
