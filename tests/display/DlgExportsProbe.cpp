// Drives the configuration library through its three exports the way the simulator's editor
// does for one controller: announce it, name its files, read its configuration file, open both
// dialogs. Prints every result; exits 0 when the dialogs were run (whatever nobody answered).
//
//   dlg_exports_probe LIBRARY INPUT_FOLDER CONFIG_FILE_NAME
#include "platform/DynLib.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using SetValueFn = int (*)(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, double, const char*);
using ExecuteFn = int (*)(uint32_t, uint32_t);

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dlg_exports_probe LIBRARY INPUT_FOLDER CONFIG_FILE_NAME\n");
        return 2;
    }
    std::string error;
    platform::LibHandle lib = platform::LoadLibraryByName(argv[1], &error);
    if (!lib) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    const auto setValue =
        reinterpret_cast<SetValueFn>(platform::GetExport(lib, "SignalGUISetValue"));
    const auto execute =
        reinterpret_cast<ExecuteFn>(platform::GetExport(lib, "SignalGUIExecuteCommand"));
    if (!setValue || !execute) return 3;
    constexpr uint32_t kController = 101;
    int ok = execute(0, kController);
    ok &= setValue(102, kController, 0, 0, 0, 0.0, argv[2]);
    ok &= setValue(201, kController, 1, 0, 0, 0.0, argv[3]);
    ok &= setValue(301, kController, 0, 0, 1, 0.0, "");
    const int read = execute(1, kController);
    const int dialog = execute(2, kController);
    const int groups = execute(3, kController);
    std::printf("announce %d read %d dialog %d groups %d\n", ok, read, dialog, groups);
    std::fflush(stdout);
    platform::FreeLibraryHandle(lib);
    return ok == 1 && dialog == 1 && groups == 1 ? 0 : 1;
}
