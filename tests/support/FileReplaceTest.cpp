// Replacing a file's content: through a new file beside it where that keeps everything the old
// file had, in place where it would not.
#include "platform/FileReplace.h"
#include "platform/Files.h"
#include "tests/common/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/common/SmallDisk.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(entry.path().lexically_relative(dir).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether a process with our rights is kept out of a folder made read-only (not so for root).
bool ReadOnlyIsEnforced(const fs::path& dir) {
    const fs::path probe = dir / "probe";
    bool created = false;
    {
        std::ofstream out(probe);
        created = out.good();
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return !created;
}

constexpr fs::perms kRights =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

struct Case {
    const char* name;
    // Prepares the folder; returns the name that is written to.
    std::function<fs::path(const fs::path& dir)> prepare;
    bool replaced;                    // false: FileReplaceError, the old content stays
    fs::path file;                    // where the new text is then (relative to the folder)
    std::vector<std::string> entries; // what the folder holds afterwards: no new file left
    // Further checks afterwards.
    std::function<void(const fs::path& dir)> check = [](const fs::path&) {};
    bool posixOnly = false;
};

TEST(FileReplace, EveryKindOfTarget) {
    const std::vector<Case> cases = {
        {"new file",
         [](const fs::path& dir) { return dir / "new.txt"; },
         true,
         "new.txt",
         {"new.txt"}},
        {"existing file keeps its access rights",
         [](const fs::path& dir) {
             WriteText(dir / "old.txt", "alt");
             fs::permissions(dir / "old.txt", kRights);
             return dir / "old.txt";
         },
         true,
         "old.txt",
         {"old.txt"},
         []([[maybe_unused]] const fs::path& dir) {
#ifndef _WIN32 // Windows keeps attributes of its own (ReplaceFileW)
             EXPECT_EQ(fs::status(dir / "old.txt").permissions(), kRights);
#endif
         }},
        {"symbolic link stays a link",
         [](const fs::path& dir) {
             fs::create_directory(dir / "real");
             WriteText(dir / "real/s.txt", "alt");
             fs::permissions(dir / "real/s.txt", kRights);
             fs::create_symlink("real/s.txt", dir / "link.txt");
             return dir / "link.txt";
         },
         true,
         "real/s.txt",
         {"link.txt", "real", "real/s.txt"},
         [](const fs::path& dir) {
             EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
             EXPECT_EQ(fs::read_symlink(dir / "link.txt"), fs::path("real/s.txt"));
             EXPECT_EQ(fs::status(dir / "real/s.txt").permissions(), kRights);
         },
         true},
        {"symbolic link that leads nowhere",
         [](const fs::path& dir) {
             fs::create_symlink("missing.txt", dir / "dangling.txt");
             return dir / "dangling.txt";
         },
         false,
         "",
         {"dangling.txt"},
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt")); },
         true},
        {"hard link: every name sees the new text",
         [](const fs::path& dir) {
             WriteText(dir / "one.txt", "alt");
             fs::create_hard_link(dir / "one.txt", dir / "two.txt");
             return dir / "one.txt";
         },
         true,
         "two.txt",
         {"one.txt", "two.txt"},
         [](const fs::path& dir) {
             EXPECT_EQ(ReadText(dir / "one.txt"), "neu");
             EXPECT_EQ(fs::hard_link_count(dir / "one.txt"), 2u);
         },
         true},
        {"read-only folder: the writable file is written in place",
         [](const fs::path& dir) {
             fs::create_directory(dir / "ro");
             WriteText(dir / "ro/f.txt", "alt");
             fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
             return dir / "ro/f.txt";
         },
         true,
         "ro/f.txt",
         {"ro", "ro/f.txt"},
         [](const fs::path&) {},
         true},
        {"read-only folder and a new file",
         [](const fs::path& dir) {
             fs::create_directory(dir / "ro");
             fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
             return dir / "ro/f.txt";
         },
         false,
         "",
         {"ro"},
         [](const fs::path&) {},
         true},
        {"missing folder",
         [](const fs::path& dir) { return dir / "nowhere/f.txt"; },
         false,
         "",
         {}},
        {"a folder in the way",
         [](const fs::path& dir) {
             fs::create_directory(dir / "d.txt");
             return dir / "d.txt";
         },
         false,
         "",
         {"d.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (c.posixOnly) continue;
#endif
        testutil::TempDir temp("file-replace");
        const fs::path dir = platform::PathFromUtf8(temp.Path());
        const fs::path target = c.prepare(dir);
        if (std::string(c.name).rfind("read-only folder", 0) == 0 &&
            !ReadOnlyIsEnforced(target.parent_path())) {
            fs::permissions(target.parent_path(), fs::perms::owner_all);
            continue; // this user may write into read-only folders
        }
        const std::string before = fs::is_regular_file(target) ? ReadText(target) : std::string();
        if (c.replaced) {
            EXPECT_NO_THROW(platform::ReplaceFileContent(platform::PathToUtf8(target), "neu"));
            EXPECT_EQ(ReadText(dir / c.file), "neu");
        } else {
            EXPECT_THROW(platform::ReplaceFileContent(platform::PathToUtf8(target), "neu"),
                         platform::FileReplaceError);
            if (fs::is_regular_file(target)) {
                EXPECT_EQ(ReadText(target), before);
            }
        }
        c.check(dir);
        EXPECT_EQ(Entries(dir), c.entries);
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (fs::is_directory(fs::symlink_status(entry.path())))
                fs::permissions(entry.path(), fs::perms::owner_all);
    }
}

#ifndef _WIN32
// The new file gets the old one's owner; where it cannot (only root may give files away), the
// old file is written in place.
TEST(FileReplace, KeepsTheOwner) {
    testutil::TempDir temp("file-replace-owner");
    const fs::path file = platform::PathFromUtf8(temp.Path()) / "f.txt";
    WriteText(file, "alt");
    if (::chown(file.c_str(), 4321, 4322) != 0) GTEST_SKIP() << "this user cannot give files away";
    platform::ReplaceFileContent(platform::PathToUtf8(file), "neu");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(ReadText(file), "neu");
}
#endif

// Text written as it comes takes the file's place only with Commit.
TEST(FileReplace, WrittenAsItComes) {
    testutil::TempDir temp("file-replace-stream");
    const fs::path dir = platform::PathFromUtf8(temp.Path());
    const fs::path file = dir / "f.txt";
    WriteText(file, "alt");
    const platform::FileReplaceOptions options{.temporarySuffix = ".part"};
    {
        platform::FileReplacement replacement(platform::PathToUtf8(file), options);
        replacement.Out() << "n";
        EXPECT_EQ(ReadText(file), "alt") << "not before Commit";
        EXPECT_TRUE(fs::exists(dir / "f.txt.part"));
        replacement.Out() << "eu";
        EXPECT_TRUE(replacement.Good());
        replacement.Commit();
    }
    EXPECT_EQ(ReadText(file), "neu");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"f.txt"});

    // Dropped: by Discard, by the end of the object, or by a failure the writer reports.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        platform::FileReplacement replacement(platform::PathToUtf8(file), options);
        replacement.Out() << "anders";
        if (how == 0) replacement.Discard();
        if (how == 2) {
            replacement.Fail("abgebrochen");
            EXPECT_FALSE(replacement.Good());
            try {
                replacement.Commit();
                ADD_FAILURE() << "no error";
            } catch (const platform::FileReplaceError& e) {
                EXPECT_STREQ(e.what(), "abgebrochen");
            }
        }
    }
    EXPECT_EQ(ReadText(file), "neu");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"f.txt"});

#ifndef _WIN32 // links need rights of their own there
    // A link that is not followed is replaced itself.
    fs::create_symlink("f.txt", dir / "link.txt");
    platform::ReplaceFileContent(platform::PathToUtf8(dir / "link.txt"), "eigen",
                                 {.temporarySuffix = ".part", .throughLinks = false});
    EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadText(dir / "link.txt"), "eigen");
    EXPECT_EQ(ReadText(file), "neu");
#endif
}

// Two writers of one file at once: each has a new file of its own, neither sees the other's text,
// and none is left behind. A name that is taken (a writer's that ended early) is left alone.
TEST(FileReplace, WritersAtOnceNeverShareANewFile) {
    testutil::TempDir temp("file-replace-writers");
    const fs::path dir = platform::PathFromUtf8(temp.Path());
    const fs::path file = dir / "f.txt";
    WriteText(file, "alt");
    WriteText(dir / "f.txt.part", "liegengeblieben");
    const platform::FileReplaceOptions options{.temporarySuffix = ".part", .uniqueTemporary = true};
    {
        platform::FileReplacement a(platform::PathToUtf8(file), options);
        platform::FileReplacement b(platform::PathToUtf8(file), options);
        a.Out() << "AAAA";
        b.Out() << "bb";
        a.Out() << "AAAA";
        EXPECT_EQ(Entries(dir).size(), 4u) << "two new files beside the old ones";
        a.Commit();
        EXPECT_EQ(ReadText(file), "AAAAAAAA");
        b.Commit();
    }
    EXPECT_EQ(ReadText(file), "bb");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f.txt", "f.txt.part"}));
    EXPECT_EQ(ReadText(dir / "f.txt.part"), "liegengeblieben");
}

// With what the writer read: the new content takes the file's place only while the file still
// holds that. Otherwise nothing changes and no new file is left.
TEST(FileReplace, OnlyOverWhatTheWriterRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> meanwhile; // another writer
        const char* reason;                             // empty: written
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const fs::path&) {}, ""},
        {"rewritten alike", [](const fs::path& f) { WriteText(f, "alt"); }, ""},
        {"changed", [](const fs::path& f) { WriteText(f, "anders"); },
         "the file was changed since it was read"},
        {"one byte more", [](const fs::path& f) { WriteText(f, "alt\n"); },
         "the file was changed since it was read"},
        {"emptied", [](const fs::path& f) { WriteText(f, ""); },
         "the file was changed since it was read"},
        {"removed", [](const fs::path& f) { fs::remove(f); },
         "the file was removed since it was read"},
    };
    for (const bool hardLinked : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hardLinked ? ", written in place" : ""));
            testutil::TempDir temp("file-replace-expected");
            const fs::path dir = platform::PathFromUtf8(temp.Path());
            const fs::path file = dir / "f.txt";
            WriteText(file, "alt");
            if (hardLinked) fs::create_hard_link(file, dir / "g.txt");
            std::vector<std::string> before = Entries(dir);
            platform::FileReplacement replacement(
                platform::PathToUtf8(file),
                {.uniqueTemporary = true, .expectedContent = std::string("alt")});
            replacement.Out() << "neu";
            c.meanwhile(file);
            const std::string was = fs::exists(file) ? ReadText(file) : "(none)";
            if (*c.reason == '\0') {
                replacement.Commit();
                EXPECT_EQ(ReadText(file), "neu");
                EXPECT_EQ(Entries(dir), before);
                continue;
            }
            try {
                replacement.Commit();
                ADD_FAILURE() << "written over another writer's change";
            } catch (const platform::FileChangedError& e) {
                EXPECT_STREQ(e.what(), c.reason);
            }
            EXPECT_EQ(fs::exists(file) ? ReadText(file) : "(none)", was);
            if (!fs::exists(file)) before.erase(std::find(before.begin(), before.end(), "f.txt"));
            EXPECT_EQ(Entries(dir), before);
        }
}

// A new file only where no file has the name.
TEST(FileReplace, NewFileOnlyUnderAFreeName) {
    testutil::TempDir temp("file-replace-new");
    const fs::path dir = platform::PathFromUtf8(temp.Path());
    EXPECT_TRUE(platform::WriteNewFile(platform::PathToUtf8(dir / "n.xml"), "eins"));
    EXPECT_EQ(ReadText(dir / "n.xml"), "eins");
    EXPECT_FALSE(platform::WriteNewFile(platform::PathToUtf8(dir / "n.xml"), "zwei"));
    EXPECT_EQ(ReadText(dir / "n.xml"), "eins");
    EXPECT_THROW(platform::WriteNewFile(platform::PathToUtf8(dir / "nicht/da.xml"), "x"),
                 platform::FileReplaceError);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"n.xml"});
}

#ifndef _WIN32
// A full disk is told as such, whichever write meets it (the text as it comes, written in place,
// or all at once), so that a writer knows that making room may help; the old file stays.
TEST(FileReplace, AFullDiskIsToldAsSuch) {
    testutil::TempDir temp("file-replace-full");
    const fs::path dir = platform::PathFromUtf8(temp.Path()) / "disk";
    const testutil::SmallDisk disk(dir, 64 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Why();
    const fs::path file = dir / "f.txt";
    WriteText(file, "alt");
    const std::string big(256 * 1024, 'x');
    for (const int how : {0, 1, 2}) {
        SCOPED_TRACE(how);
        try {
            if (how == 2) {
                platform::ReplaceFileContent(platform::PathToUtf8(file), big);
            } else {
                platform::FileReplacement replacement(platform::PathToUtf8(file),
                                                      {.temporarySuffix = ".part"});
                for (int i = 0; i < 16; ++i)
                    replacement.Out() << big.substr(0, 16 * 1024);
                // As the text comes: told at once; else (with Commit) when the rest is written.
                if (how == 0) {
                    EXPECT_FALSE(replacement.Good());
                    EXPECT_TRUE(replacement.NoSpace());
                    EXPECT_EQ(replacement.Failure(), std::strerror(ENOSPC));
                }
                replacement.Commit();
            }
            ADD_FAILURE() << "written on a full disk";
        } catch (const platform::FileReplaceError& e) {
            EXPECT_TRUE(e.NoSpace()) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(ReadText(file), "alt");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"f.txt"});
    }
    // Any other failure is not a full disk.
    try {
        platform::ReplaceFileContent(platform::PathToUtf8(dir / "nicht/da.txt"), "x");
        ADD_FAILURE() << "written into a folder that is not there";
    } catch (const platform::FileReplaceError& e) {
        EXPECT_FALSE(e.NoSpace()) << e.what();
    }
}
#endif

} // namespace
