// Drives a freshly loaded copy of the built controller library through its three exports, as the
// simulator does, with the stand-in core beside it. Every test gets its own folder (the error file
// lands in the current directory) and its own copy of the library, so library-wide state such as
// the sticky error flag starts clean.
#pragma once

#include "abi/CoreAbi.h"
#include "platform/DynLib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ctltest {

using TLookup = void* (*)(int32_t index);

// File names of the controller library and of its error file on this platform.
inline const std::string kControllerLibrary =
    std::string("Mavo_Vissim") + platform::SharedLibrarySuffix();
inline const std::string kErrorFile = kControllerLibrary + ".err";

struct Box {
    std::string text;
    std::string caption;
    int icon;
};

struct CoreEvent {
    std::string name;
    uint32_t arg;
    std::string text1;
    std::string text2;
};

// What the libraries reported to the test program.
struct Recorder {
    std::vector<Box> boxes;
    std::vector<CoreEvent> events;
    // Called for every event of the stand-in core while it runs; may call the callbacks back.
    std::function<void(const CoreEvent&, TLookup)> onEvent;
    // Message boxes also go to standard error as "box: <text>" (for a child process's output).
    bool echoBoxes = false;

    void Clear() {
        boxes.clear();
        events.clear();
        onEvent = nullptr;
        echoBoxes = false;
    }
    int Count(const std::string& name) const;
    std::vector<std::string> Names() const;
};

Recorder& Rec();

// The callback handed over under `index`, as the core holds it.
template <class F> F Callback(TLookup lookup, int32_t index) {
    return reinterpret_cast<F>(lookup(index));
}

enum class CoreKind { None, Full, Partial };

class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { Load(CoreKind::Full); }
    void TearDown() override;

    // Loads a fresh copy of the controller library, with the given stand-in core beside it.
    void Load(CoreKind core);
    // Unloads the controller library (runs its unload handling).
    void Unload();

    int32_t Set(int32_t type, int32_t sc, int32_t idx1 = 0, int32_t intValue = 0,
                double realValue = 0.0, const char* text = nullptr);
    int32_t SetText(int32_t type, int32_t sc, int32_t idx1, const char* text) {
        return Set(type, sc, idx1, 0, 0.0, text);
    }
    // Returns the delivered int value, or `notDelivered` when the call returned 0.
    int32_t Get(int32_t type, int32_t sc, int32_t idx1 = 0, int32_t notDelivered = -12345);
    int32_t GetResult(int32_t type, int32_t sc, int32_t idx1, int32_t* out, char* text = nullptr);
    int32_t Cmd(int32_t command, int32_t sc);

    // Runs `body` inside the next command 3 of the controller, as the core would, with the
    // callbacks at hand.
    void DuringCalculate(std::function<void(TLookup)> body);

    std::string ReadFile(const std::string& name) const;
    bool FileExists(const std::string& name) const;

    std::filesystem::path dir_;
    std::filesystem::path oldDir_;
    platform::LibHandle lib_ = nullptr;
    int copies_ = 0;

    using TSet = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, double, char*);
    using TGet = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t*, double*, char*);
    using TCmd = int32_t (*)(int32_t, int32_t);
    TSet set_ = nullptr;
    TGet get_ = nullptr;
    TCmd cmd_ = nullptr;
};

} // namespace ctltest
