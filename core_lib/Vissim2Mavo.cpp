// The core library's exports. Behind them stands exactly one controller list while the core is
// loaded; it is created by the first mavoInitVissimFkt and freed by the cleanup of the last
// controller. No failure leaves an exported function.
#include "CoreWindows.h"
#include "abi/CoreAbi.h"
#include "abi/Export.h"
#include "core/VissimSC.h"
#include "core/VissimZentrale.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <cstdio>
#include <memory>

namespace {

// The list of a host that unloads the core without cleaning up is left alone: its windows could
// not be destroyed safely any more at that point.
struct TListHolder : std::unique_ptr<TVissimSCList> {
    using std::unique_ptr<TVissimSCList>::operator=;
    ~TListHolder() { (void)release(); }
} VissimSCList;

// The simulator's console mode decides whether anybody can answer a window.
void FollowConsoleMode() {
    CoreWindows().SetConsoleMode(VissimSCList->IsConsoleMode());
}

void NotImplemented(const char* AFunction) {
    char text[200];
    std::snprintf(text, sizeof text,
                  support::Tr("Die Funktion %s ist nicht implementiert!").c_str(), AFunction);
    VissimSCList->ScreenMessage(support::WideToAnsi(text));
}

} // namespace

TVissimSCList* ActiveVissimSCList() {
    return VissimSCList.get();
}

MAVO_EXPORT void mavoInitVissimFkt(int32_t Index, void* fn) {
    try {
        if (!VissimSCList) {
            // The library puts the core and its windows together.
            VissimSCList = std::make_unique<TVissimSCList>(&CoreWindows());
        }
        VissimSCList->InitVissimFkt(static_cast<uint32_t>(Index), fn);
    } catch (...) {
        // Without a controller list every other entry point does nothing.
    }
}

MAVO_EXPORT void mavoReadDataFiles(uint32_t sc_no, const char* filename1, const char*) {
    if (!VissimSCList) return;
    try {
        FollowConsoleMode();
        VissimSCList->SetFlashTimer(static_cast<int32_t>(sc_no));
        const std::string name = filename1 ? filename1 : "";
        VissimSCList->ReadDataFiles(sc_no, name, name);
        CoreWindows().ProcessEvents();
    } catch (...) {
    }
}

MAVO_EXPORT void mavoInit(uint32_t sc_no) {
    if (!VissimSCList) return;
    try {
        FollowConsoleMode();
        if (!VissimSCList->IsInit()) {
            VissimSCList->InitList();
            VissimSCList->Zentrale().Init();
        }
        VissimSCList->Init(sc_no);
        if (VissimSCList->IsLastSC(sc_no)) {
            VissimSCList->SetBTSettings(VissimSCList->LastBTSettings());
            VissimSCList->SetFlashTimer(-1);
        }
        CoreWindows().ProcessEvents();
    } catch (...) {
    }
}

MAVO_EXPORT void mavoCalculate(uint32_t sc_no) {
    if (!VissimSCList) return;
    try {
        VissimSCList->Run(sc_no);
        // The central runs after the last controller, also once the coupling was stopped.
        if (VissimSCList->IsLastSC(sc_no)) {
            VissimSCList->Zentrale().Run();
            CoreWindows().ProcessEvents();
        }
    } catch (...) {
    }
}

MAVO_EXPORT void mavoCleanup(uint32_t sc_no) {
    if (!VissimSCList) return;
    try {
        VissimSCList->Zentrale().Exit();
        VissimSCList->Clean(sc_no);
        if (VissimSCList->Count() == 0) {
            if (VissimSCList->IsServerExit()) VissimSCList->ServerExit();
            VissimSCList.reset();
            // The core may be unloaded next: what its windows needed goes with them.
            CoreWindows().Release();
        }
    } catch (...) {
        VissimSCList.reset();
    }
}

MAVO_EXPORT void mavoWriteSnapshotFile(uint32_t, const char*) {
    if (!VissimSCList) return;
    try {
        NotImplemented("WriteSnapshotFile");
    } catch (...) {
    }
}

MAVO_EXPORT void mavoReadSnapshotFile(uint32_t, const char*) {
    if (!VissimSCList) return;
    try {
        NotImplemented("ReadSnapshotFile");
    } catch (...) {
    }
}
