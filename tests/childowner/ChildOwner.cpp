// A program that owns one started program, for the tests of how such programs end:
//   child_owner hold|terminate|wait DIR PROGRAM [ARGS...]
// starts PROGRAM with ARGS (its output into DIR/log.txt), writes the program's process id into
// DIR/owner.txt and then
//   hold       waits to be killed (at most five minutes);
//   terminate  waits for DIR/ready, ends the program with Terminate and writes how it ended into
//              DIR/ended.txt;
//   wait       waits for the program to end by itself and writes how it ended into DIR/ended.txt.
#include "platform/ChildProcess.h"
#include "platform/Clock.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: child_owner hold|terminate|wait DIR PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path dir = argv[2];
    const std::vector<std::string> args(argv + 4, argv + argc);
    platform::ChildProcess child;
    std::string error;
    if (!child.Start(argv[3], args, (dir / "log.txt").string(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::ofstream(dir / "owner.txt") << child.Id() << "\n";
    const uint64_t deadline = platform::TickCountMs() + 300000;
    if (mode == "hold") {
        while (platform::TickCountMs() < deadline)
            platform::SleepMs(100);
        return 3;
    }
    if (mode == "terminate") {
        while (!std::filesystem::exists(dir / "ready") && platform::TickCountMs() < deadline)
            platform::SleepMs(20);
        child.Terminate(2000);
    } else if (!child.Wait(300000)) {
        return 3;
    }
    std::ofstream(dir / "ended.txt") << child.EndText() << "\n";
    return 0;
}
