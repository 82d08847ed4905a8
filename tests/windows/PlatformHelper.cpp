// A program the Windows platform tests start. Its first argument says what to do:
//   args ...  writes every further argument on a line of its own to standard output, and a line
//             to standard error
//   path      writes the program's own path, as the platform layer sees it
//   box       shows a message box from a window station nobody sees
//   sleep     sleeps a minute
//   orphan LOG  starts itself with "sleep" as an owned child process (output into LOG), writes
//             the child's process id and ends abruptly, without stopping the child
// Everything it writes is UTF-8.
#include "platform/ChildProcess.h"
#include "platform/DynLib.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
void InThisProgram() {}
} // namespace

int main() {
    const std::vector<std::string> args = platform::HostCommandLine();
    const std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "args") {
        for (std::size_t i = 2; i < args.size(); ++i)
            std::printf("[%s]\n", args[i].c_str());
        std::fputs("stderr too\n", stderr);
        return 0;
    }
    if (mode == "path") {
        std::printf(
            "%s\n%s\n", platform::HostProgramPath().c_str(),
            platform::ModuleFileName(reinterpret_cast<const void*>(&InThisProgram)).c_str());
        return 0;
    }
    if (mode == "box") {
        // A window station of its own, created without WSF_VISIBLE: a service's situation.
        HWINSTA station = CreateWindowStationW(L"mavo-invisible", 0, WINSTA_ALL_ACCESS, nullptr);
        if (station == nullptr || !SetProcessWindowStation(station)) {
            std::fputs("no window station\n", stderr);
            return 2;
        }
        std::printf("display %d\n", platform::HasDisplay() ? 1 : 0);
        std::fflush(stdout);
        platform::ShowMessageBox("Keine Verbindung zum Server \xC3\xA4\xC3\xB6\xC3\xBC", "Fehler");
        std::puts("returned");
        return 0;
    }
    if (mode == "sleep") {
        Sleep(60000);
        return 0;
    }
    if (mode == "orphan" && args.size() > 2) {
        platform::ChildProcess child;
        std::string error;
        if (!child.Start(platform::HostProgramPath(), {"sleep"}, args[2], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        std::printf("%lld\n", static_cast<long long>(child.Id()));
        std::fflush(stdout);
        // As a crash would: no destructor, no clean-up.
        TerminateProcess(GetCurrentProcess(), 9);
    }
    std::fputs("usage: platform_helper args|path|box|sleep|orphan LOG\n", stderr);
    return 2;
}
