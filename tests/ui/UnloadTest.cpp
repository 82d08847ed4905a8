// The simulator loads the core, unloads it after the last controller, and may load it again:
// the Qt application the core created must survive that, and so must the process's end.
#include "platform/DynLib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using ShowStartWindowOnce = bool (*)();

bool LoadRunUnload() {
    std::string error;
    platform::LibHandle lib = platform::LoadLibraryByName(UNLOAD_MODULE_PATH, &error);
    EXPECT_NE(lib, nullptr) << error;
    if (!lib) return false;
    auto run =
        reinterpret_cast<ShowStartWindowOnce>(platform::GetExport(lib, "ShowStartWindowOnce"));
    EXPECT_NE(run, nullptr);
    const bool ok = run && run();
    platform::FreeLibraryHandle(lib);
    return ok;
}

TEST(UnloadTest, LoadShowUnloadTwice) {
    EXPECT_TRUE(LoadRunUnload());
    EXPECT_TRUE(LoadRunUnload());
}

// Without a display and without a chosen platform the library picks the offscreen one itself
// (a real platform would abort the process for lack of a display).
TEST(UnloadTest, WithoutDisplayTheWindowsGoOffscreen) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
    EXPECT_TRUE(LoadRunUnload());
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    EXPECT_STREQ(platform ? platform : "", "offscreen");
}

} // namespace
