// Loading the simulator's libraries: what simhost says when a file cannot be loaded or is not the
// library it expects, and that the library goes with the object.
#include "simhost/LoadedLibrary.h"
#include "abi/ControllerAbi.h"
#include "abi/CoreAbi.h"
#include "abi/ValueTypes.h"
#include "simhost/ControllerLibrary.h"
#include "simhost/SignalGuiLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace simhost;

std::string ErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const LibraryError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(LoadedLibraryTest, AFileThatCannotBeLoadedIsNamed) {
    const std::string missing = "/nonexistent/folder/nothing.so";
    const std::string prefix = missing + ": cannot be loaded: ";
    for (const auto& load : std::initializer_list<std::function<void()>>{
             [&] { LoadedLibrary lib(missing); },
             [&] { ControllerLibrary lib(missing); },
             [&] { SignalGuiLibrary lib(missing); },
         }) {
        const std::string error = ErrorOf(load);
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_GT(error.size(), prefix.size()) << "the reason follows";
    }
}

// The test core is a shared library with the core's exports and none of the simulator's.
TEST(LoadedLibraryTest, MissingExportsAreListedInTheOrderAskedFor) {
    const std::string core = TESTCORE_PATH;
    struct TCase {
        std::function<void()> load;
        std::string expected;
    };
    const TCase cases[] = {
        {[&] { ControllerLibrary lib(core); },
         core + ": not a controller library, it lacks the export(s) ControllerSetValue "
                "ControllerGetValue ControllerExecuteCommand"},
        {[&] { SignalGuiLibrary lib(core); },
         core + ": not a signal-GUI library, it lacks the export(s) SignalGUISetValue "
                "SignalGUIGetValue SignalGUIExecuteCommand"},
        // Only the missing ones are named.
        {[&] {
             LoadedLibrary lib(core);
             EXPECT_NE(lib.Export<TmavoInit>("mavoInit"), nullptr);
             EXPECT_EQ(lib.Export<TControllerExecuteCommand>("ControllerExecuteCommand"), nullptr);
             EXPECT_NE(lib.Export<TmavoCleanup>("mavoCleanup"), nullptr);
             EXPECT_EQ(lib.Export<TmavoInit>("mavoNoSuchExport"), nullptr);
             lib.Require("thing");
         },
         core + ": not a thing, it lacks the export(s) ControllerExecuteCommand mavoNoSuchExport"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ErrorOf(c.load), c.expected);
}

TEST(LoadedLibraryTest, ALibraryWithAllExportsLoadsAndIsReleased) {
    LoadedLibrary lib(TESTCORE_PATH);
    EXPECT_NE(lib.Export<TmavoInitVissimFkt>("mavoInitVissimFkt"), nullptr);
    EXPECT_NO_THROW(lib.Require("core library"));
    lib.Release();
    // Nothing is looked up in a released library.
    EXPECT_EQ(lib.Export<TmavoInit>("mavoInit"), nullptr);

    // A released controller library answers nothing any more.
    ControllerLibrary controller(MAVO_VISSIM_PATH);
    EXPECT_EQ(controller.SetValue(csvIgnored4, 0, 0, 0, 0, 0.0, nullptr), 1);
    controller.Release();
    EXPECT_EQ(controller.SetValue(csvIgnored4, 0, 0, 0, 0, 0.0, nullptr), 0);
}

} // namespace
