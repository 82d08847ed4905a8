/*
 * Implements the dialog test helpers: a process-wide hook that answers the library's modal windows
 * while a ModalAnswers lives, a loop that asks a server to exit, a wait for a shown window, and
 * the set-up that lets a record start a VELX server of its own.
 */
#include "DlgTestSupport.h"

#include "config_gui/SignalControl.h"
#include "config_gui/VissimDlg.h"
#include "config_gui/VissimDlgSgr.h"
#include "server_client/StgMavoDM.h"

#include <chrono>
#include <thread>

namespace dlgtest {

ModalAnswers::ModalAnswers() {
    // The title is recorded before any answer is looked for, and the kinds are tried in turn. A
    // kind whose answer is empty falls through to the failure, which rejects the window.
    config_gui::SetModalHook([this](QDialog& ADialog) -> int {
        titles.push_back(ADialog.windowTitle());
        if (auto* d = qobject_cast<TDlgVissim*>(&ADialog); d && config) return config(*d);
        if (auto* d = qobject_cast<TDlgVissimSgr*>(&ADialog); d && groups) return groups(*d);
        if (auto* d = qobject_cast<QFileDialog*>(&ADialog); d && file) return file(*d);
        if (auto* d = qobject_cast<QMessageBox*>(&ADialog)) {
            boxTexts.push_back(d->text());
            if (box) return box(*d);
        }
        ADD_FAILURE() << "unexpected window: " << ADialog.windowTitle().toStdString();
        return QDialog::Rejected;
    });
}

ModalAnswers::~ModalAnswers() {
    // The hook's lambda holds this, so an empty hook is set before the object goes.
    config_gui::SetModalHook({});
}

bool ServerStopper::Stop() {
    TDMStgMavo client;
    // At most 100 rounds, 100 ms apart (about 10 s). The exit request is sent only while a
    // connection check still succeeds.
    for (int i = 0; i < 100 && client.CheckConnect(kHost, FPort); ++i) {
        client.ServerExit(kHost, FPort, "VELX Server beenden");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !client.CheckConnect(kHost, FPort);
}

void ShowWindow(QWidget& AWindow) {
    AWindow.show();
    AWindow.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&AWindow));
}

int OwnServer(TSignalControl& ARecord, std::unique_ptr<velxtest::TempDir>& AData) {
    AData = std::make_unique<velxtest::TempDir>("dlg-own-server");
    AData->Write("velx_supply.xml", Supply());
    const int port = velxtest::FreePort();
    ARecord.SetVELXServerPort(port);
    ARecord.SetInputPath(AData->Path());
    // The same port goes to the record and to the server's command line as velx.port, so the
    // server the library starts listens where the record looks for it.
    ARecord.SetVELXServer(std::string(VELX_JAVA) + " -XX:TieredStopAtLevel=1 -Dvelx.port=" +
                          std::to_string(port) + " -jar " + VELX_SERVER_JAR);
    return port;
}

} // namespace dlgtest
