#include "SignalControlDlg.h"

#include "config_gui/ConfigServer.h"
#include "config_gui/DlgModal.h"
#include "config_gui/SignalControl.h"
#include "config_gui/VissimDlg.h"
#include "config_gui/VissimDlgSgr.h"
#include "support/QtApp.h"
#include "support/Translate.h"

namespace config_gui {
namespace {

// The Qt application the library made for a dialog goes with the dialog: the host may unload
// the library, or end, at any time afterwards, and an application left behind cannot be ended
// safely then.
struct TReleaseWindows {
    TReleaseWindows() = default;
    TReleaseWindows(const TReleaseWindows&) = delete;
    TReleaseWindows& operator=(const TReleaseWindows&) = delete;
    ~TReleaseWindows() {
        support::ProcessQtEvents();
        support::ReleaseQtApplication();
    }
};

} // namespace

int32_t ShowDialog(TSignalControl& ARecord, TConfigServer& AServer) {
    TReleaseWindows release;
    return TDlgVissim::Execute(&ARecord, ARecord.Nr(), AServer);
}

int32_t ShowSgrDialog(TSignalControl& ARecord, TConfigServer& AServer) {
    TReleaseWindows release;
    return TDlgVissimSgr::Execute(&ARecord, ARecord.Nr(), AServer);
}

bool CheckSgrs(TSignalControl& ARecord, TConfigServer& AServer) {
    // The server stays for the question and goes afterwards if it was started for it.
    const TServerInUse use(AServer, ARecord);
    TSignalGroupList server;
    AServer.GetSignalGroupsFromMavo(ARecord, &server);
    if (ARecord.CompareSgrs(server) != TSgrComparison::Different) return true;
    const QString question =
        support::QTr("Die Signalgruppen aus MAVO+ und VISSIM unterscheiden sich.") +
        QStringLiteral("\r\n") + support::QTr("Möchten Sie neu initialisieren?");
    if (!ConfirmBox(nullptr, question)) return false;
    ARecord.Sgrs().Assign(&server);
    return true;
}

} // namespace config_gui
