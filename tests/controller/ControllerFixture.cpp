/*
 * Test fixture code that loads a fresh copy of the controller library from its own subfolder of a
 * per-test temporary directory, looks up its three exports and wraps them in small call helpers.
 * The libraries report back through the two exported hooks at the end of the file. They fill a
 * process-wide Recorder with message boxes and core events, and each event can be forwarded to a
 * per-test handler that receives the callback lookup function. Load has to run before Set, Get or
 * Cmd. TearDown unloads the library, clears the recorder, restores the working directory and
 * deletes the folder.
 */
#include "ControllerFixture.h"

#include "abi/Export.h"
#include "abi/HostHooks.h"
#include "platform/Files.h"
#include "tests/common/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace ctltest {

Recorder& Rec() {
    // Never destroyed: a core still loaded when the process ends reports its finalizer after the
    // test program's own static objects are gone.
    static Recorder& recorder = *std::make_unique<Recorder>().release();
    // A function-local static, so the first caller creates it, whether that is a test or one of
    // the hooks.
    return recorder;
}

// Matches names exactly, so counting "mavoInit" does not also count the "mavoInitVissimFkt"
// handover events.
int Recorder::Count(const std::string& name) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const CoreEvent& e) { return e.name == name; }));
}

// Handover events come once per callback index, so leaving them out lets a test check the
// lifecycle order as plain strings such as "mavoInit 3".
std::vector<std::string> Recorder::Names() const {
    std::vector<std::string> names;
    for (const auto& e : events)
        if (e.name != "mavoInitVissimFkt") names.push_back(e.name + " " + std::to_string(e.arg));
    return names;
}

void ControllerTest::Load(CoreKind core) {
    // Frees the previous copy first, so a second Load in one test replaces the library instead of
    // holding two.
    Unload();
    namespace fs = std::filesystem;
    // Only the first Load of a test creates the folder and changes into it; later loads reuse
    // both.
    if (dir_.empty()) {
        // Not plain ASCII: the libraries must find each other and write their files there.
        dir_ = testutil::MakeUniqueDirectory("mavo_ctl_Pr\xC3\xBC"
                                             "fung_\xCE\xA9\xCE\xBB",
                                             fs::temp_directory_path());
        // Saved so TearDown can go back. Changing into the folder makes files written to the
        // current directory, such as the error file, land where ReadFile looks.
        oldDir_ = fs::current_path();
        fs::current_path(dir_);
    }
    // A new folder per load: the loader must not hand back an instance loaded earlier.
    fs::path libDir = dir_ / ("lib" + std::to_string(copies_++));
    fs::create_directories(libDir);
    const std::string coreFile = std::string("Vissim2Mavo") + platform::SharedLibrarySuffix();
    fs::copy_file(MAVO_VISSIM_PATH, libDir / kControllerLibrary);
    // With CoreKind::None no core file is copied, so any attempt to load the core fails.
    if (core == CoreKind::Full) fs::copy_file(TESTCORE_FULL_PATH, libDir / coreFile);
    if (core == CoreKind::Partial) fs::copy_file(TESTCORE_PARTIAL_PATH, libDir / coreFile);

    // Cleared after the copy and before the load, so events raised while loading belong to this
    // copy, and any handler or echo flag from earlier is dropped.
    Rec().Clear();
    std::string error;
    lib_ = platform::LoadLibraryByName(platform::PathToUtf8(libDir / kControllerLibrary), &error);
    // A failed ASSERT inside this helper returns from Load only. The calling test goes on unless
    // it checks for fatal failures.
    ASSERT_NE(lib_, nullptr) << error;
    // A missing export gives null, which the combined check below catches.
    set_ = reinterpret_cast<TSet>(platform::GetExport(lib_, "ControllerSetValue"));
    get_ = reinterpret_cast<TGet>(platform::GetExport(lib_, "ControllerGetValue"));
    cmd_ = reinterpret_cast<TCmd>(platform::GetExport(lib_, "ControllerExecuteCommand"));
    ASSERT_TRUE(set_ && get_ && cmd_);
}

void ControllerTest::Unload() {
    // Resetting lib_ makes a second call harmless, so TearDown after an explicit Unload frees
    // nothing twice.
    if (lib_) {
        platform::FreeLibraryHandle(lib_);
        lib_ = nullptr;
    }
}

void ControllerTest::TearDown() {
    Unload();
    Rec().Clear();
    if (!dir_.empty()) {
        // The old working directory is restored before removal. The error_code overload keeps a
        // failed removal from throwing out of TearDown.
        std::filesystem::current_path(oldDir_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

int32_t ControllerTest::Set(int32_t type, int32_t sc, int32_t idx1, int32_t intValue,
                            double realValue, const char* text) {
    // The fourth argument is always 0. The text is cast because the export takes a non-const
    // pointer.
    return set_(type, sc, idx1, 0, intValue, realValue, const_cast<char*>(text));
}

int32_t ControllerTest::Get(int32_t type, int32_t sc, int32_t idx1, int32_t notDelivered) {
    int32_t out = -999999;
    // out is written back only when get_ returns nonzero. On 0 the caller gets notDelivered, which
    // is -12345 by default in the tests.
    return get_(type, sc, idx1, 0, &out, nullptr, nullptr) ? out : notDelivered;
}

int32_t ControllerTest::GetResult(int32_t type, int32_t sc, int32_t idx1, int32_t* out,
                                  char* text) {
    // Passes the raw return value through, so a test can check the status and the text buffer
    // separately.
    return get_(type, sc, idx1, 0, out, nullptr, text);
}

int32_t ControllerTest::Cmd(int32_t command, int32_t sc) {
    return cmd_(command, sc);
}

void ControllerTest::DuringCalculate(std::function<void(TLookup)> body) {
    // Replaces any earlier handler. body runs at every "mavoCalculate" event until the handler is
    // replaced or the recorder is cleared.
    Rec().onEvent = [body](const CoreEvent& e, TLookup lookup) {
        if (e.name == "mavoCalculate") body(lookup);
    };
}

std::string ControllerTest::ReadFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    // If the file cannot be opened nothing is read, so a missing file reads as an empty string.
    ss << in.rdbuf();
    return ss.str();
}

bool ControllerTest::FileExists(const std::string& name) const {
    return std::filesystem::exists(dir_ / name);
}

} // namespace ctltest

// Hooks the libraries look up in the test program.
MAVO_EXPORT void platform_message_box_hook(const char* text, const char* caption, int icon) {
    ctltest::Rec().boxes.push_back({text, caption, icon});
    // Echoing to standard error lets a death test match box text in a child process's output.
    if (ctltest::Rec().echoBoxes) std::fprintf(stderr, "box: %s\n", text);
}

MAVO_EXPORT void testcore_event(const char* event, uint32_t arg, const char* text1,
                                const char* text2, ctltest::TLookup lookup) {
    ctltest::CoreEvent e{event, arg, text1, text2};
    // The event is recorded before the handler runs, so a handler already sees it in Rec().events.
    ctltest::Rec().events.push_back(e);
    if (ctltest::Rec().onEvent) ctltest::Rec().onEvent(e, lookup);
}
