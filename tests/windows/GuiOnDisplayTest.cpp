// The windows of the Windows build on a real display (wine's X11 driver on a virtual X server):
// the start window, the operator panel, the error dialog, and both dialogs of the configuration
// library loaded by its file name. Each window is shown, its fields must hold what they were
// given and their text must reach the screen; a picture of the window as drawn and one as the
// screen shows it are kept in SCREENSHOT_DIR.
#include "abi/Export.h"
#include "abi/HostHooks.h"
#include "core/VissimSC.h"
#include "core/VissimSCList.h"
#include "panel/VissimBT.h"
#include "panel/VissimWindows.h"
#include "platform/DynLib.h"
#include "platform/Files.h"
#include "support/MessageDlg.h"
#include "support/QtApp.h"
#include "support/StartForm.h"
#include "tests/common/TempDir.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace {

// What the hook saw of each dialog of the configuration library.
std::function<void(QDialog&)> gOnDialog;

} // namespace

// The configuration library hands its modal windows to this program first.
MAVO_EXPORT int config_gui_modal_hook(void* ADialog) {
    auto* dialog = static_cast<QDialog*>(ADialog);
    if (!gOnDialog) return -1;
    gOnDialog(*dialog);
    return QDialog::Rejected;
}

namespace {

namespace fs = std::filesystem;

// Shows the window, lets it be drawn, keeps both pictures and returns the screen's.
QImage Shoot(QWidget& AWindow, const QString& AName) {
    AWindow.show();
    AWindow.raise();
    AWindow.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&AWindow)) << AName.toStdString();
    QTest::qWait(400);
    const QDir dir(SCREENSHOT_DIR);
    EXPECT_TRUE(dir.mkpath(".")) << SCREENSHOT_DIR;
    EXPECT_TRUE(AWindow.grab().save(dir.filePath("windows_" + AName + ".png")));
    // The window's inside: without a window manager nobody draws a title bar, and under wine
    // its place stays black.
    const QPoint origin = AWindow.mapToGlobal(QPoint(0, 0));
    const QImage screen =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, origin.x(), origin.y(), AWindow.width(), AWindow.height())
            .toImage();
    EXPECT_TRUE(screen.save(dir.filePath("windows_" + AName + "_screen.png")));
    return screen;
}

// The number of pixels inside the widget (its frame left out), as the screen shows it, that stand
// out from its background (the commonest grey there): text that reaches the screen leaves some,
// an empty field none.
int DarkPixels(const QImage& AScreen, QWidget& AWindow, QWidget& AField) {
    const QPoint offset = AField.mapToGlobal(QPoint(0, 0)) - AWindow.mapToGlobal(QPoint(0, 0));
    const QRect inner = QRect(offset, AField.size()).adjusted(4, 3, -4, -3) & AScreen.rect();
    std::map<int, int> greys;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            ++greys[qGray(AScreen.pixel(x, y))];
    int background = 0;
    int most = 0;
    for (const auto& [grey, count] : greys)
        if (count > most) {
            most = count;
            background = grey;
        }
    if (std::getenv("MAVO_DEBUG_PIXELS"))
        std::printf("%s %d,%d %dx%d bg %d n %zu\n", qPrintable(AField.objectName()), inner.x(),
                    inner.y(), inner.width(), inner.height(), background, greys.size());
    int standOut = 0;
    for (const auto& [grey, count] : greys)
        if (std::abs(grey - background) > 35) standOut += count;
    return standOut;
}

template <typename T> T& Child(QWidget& AWindow, const char* AName) {
    T* child = AWindow.findChild<T*>(QString::fromLatin1(AName));
    if (!child) throw std::runtime_error(std::string("no widget ") + AName);
    return *child;
}

// Every field holds its text, and the text is on the screen.
void ExpectFields(QWidget& AWindow, const QImage& AScreen,
                  const std::map<std::string, QString>& AFields) {
    for (const auto& [name, text] : AFields) {
        // A field with a "..." button holds its text field inside.
        auto& holder = Child<QWidget>(AWindow, name.c_str());
        auto* edit = qobject_cast<QLineEdit*>(&holder);
        if (!edit) edit = holder.findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr) << name;
        QLineEdit& field = *edit;
        EXPECT_TRUE(field.text().endsWith(text)) << name << ": " << field.text().toStdString();
        EXPECT_GT(DarkPixels(AScreen, AWindow, field), 10) << name << " is not drawn";
    }
}

TEST(WindowsOnADisplay, StartWindow) {
    TFrmStart start(nullptr, true);
    start.SetProgress("VELX Server wird gestartet ...");
    start.ShowProgressBar(30, 12);
    const QImage screen = Shoot(start, "start_window");
    EXPECT_FALSE(start.laStart->text().isEmpty());
    EXPECT_GT(DarkPixels(screen, start, *start.laStart), 10);
}

TEST(WindowsOnADisplay, OperatorPanel) {
    TVissimSCList list(&PanelWindows());
    TFrmVissimBT* panel = TFrmVissimBT::Of(list);
    panel->MiSaveProtokoll->setChecked(false);
    // Start-up is over: the panel's timer would close the start window now, which otherwise
    // stands in front of the panel.
    panel->SetStartWindow(nullptr);
    for (uint32_t no : {101u, 102u}) {
        TVissimSC* sc = list.AddObj(no);
        sc->SzpList().AddObj(1, "Morgenspitze");
        sc->SzpList().AddObj(2, "Abendspitze");
    }
    panel->coSC->setCurrentIndex(1);
    panel->SetSimTime(3600);
    panel->SetTx(45);
    panel->SetSzp("2");
    panel->resize(360, 420);
    QImage screen = Shoot(*panel, "panel_bedienteil");
    EXPECT_FALSE(panel->coSC->currentText().isEmpty());
    EXPECT_GT(DarkPixels(screen, *panel, *panel->coSC), 10) << "the controller is not drawn";
    panel->AddProt("18.06.2014 08:15:32:001 FEHLER: Anwendungsfehler(12) in MAVO+: Task unbekannt");
    panel->pcBT->setCurrentIndex(1);
    screen = Shoot(*panel, "panel_protokoll");
    EXPECT_EQ(panel->lbProtokoll->count(), 1);
    EXPECT_GT(DarkPixels(screen, *panel, *panel->lbProtokoll), 10) << "the protocol is not drawn";
    panel->hide();
}

TEST(WindowsOnADisplay, ErrorDialog) {
    TDlgMessage dialog;
    const std::vector<std::string> details = {"PDService.putMessage: Task 12 unbekannt"};
    dialog.Prepare("Anwendungsfehler(12) in MAVO+: Task unbekannt", true, &details);
    const QImage screen = Shoot(dialog, "error_dialog");
    const auto labels = dialog.findChildren<QLabel*>();
    int drawn = 0;
    for (QLabel* label : labels)
        if (label->text().contains("Task unbekannt")) drawn = DarkPixels(screen, dialog, *label);
    EXPECT_GT(drawn, 10) << "the error text is not drawn";
    dialog.hide();
}

TEST(WindowsOnADisplay, BothDialogsOfTheConfigurationLibrary) {
    testutil::TempDir temp("display");
    const fs::path folder = platform::PathFromUtf8(temp / "hauptstrasse");
    fs::copy(platform::PathFromUtf8(EXAMPLES_DIR "/hauptstrasse"), folder);
    std::string error;
    platform::LibHandle lib = platform::LoadLibraryByName(VISSIM2MAVODLG_PATH, &error);
    ASSERT_NE(lib, nullptr) << error;
    using SetValue = int (*)(unsigned, unsigned, unsigned, unsigned, int, double, const char*);
    using Command = int (*)(unsigned, unsigned);
    const auto set = reinterpret_cast<SetValue>(platform::GetExport(lib, "SignalGUISetValue"));
    const auto command =
        reinterpret_cast<Command>(platform::GetExport(lib, "SignalGUIExecuteCommand"));
    ASSERT_TRUE(set && command);
    ASSERT_EQ(command(0, 101), 1);
    // ASCII folder names: the library reads them in the ANSI code page.
    ASSERT_EQ(set(102, 101, 0, 0, 0, 0.0, platform::PathToUtf8(folder).c_str()), 1);
    ASSERT_EQ(set(201, 101, 1, 0, 0, 0.0, "k101.xml"), 1);
    for (int group : {1, 2, 3, 21})
        ASSERT_EQ(set(301, 101, 0, 0, group, 0.0, ""), 1);
    ASSERT_EQ(command(1, 101), 1);

    int seen = 0;
    gOnDialog = [&](QDialog& ADialog) {
        ++seen;
        const QImage screen = Shoot(ADialog, ADialog.objectName());
        if (ADialog.objectName() == "DlgVissim") {
            ExpectFields(ADialog, screen,
                         {{"edZNr", "1"},
                          {"edFNr", "101"},
                          {"edVELXServerIP", "localhost"},
                          {"edVELXServerPort", "9081"},
                          {"edConfigFile", "k101.xml"}});
            auto& pages = Child<QTabWidget>(ADialog, "pcVissim");
            pages.setCurrentIndex(1);
            const QImage global = Shoot(ADialog, "DlgVissim_global");
            ExpectFields(ADialog, global, {{"edProtokolldatei", "protokoll.txt"}});
        } else {
            auto& grid = Child<QTableView>(ADialog, "tvSgr");
            EXPECT_EQ(grid.model()->rowCount(), 4);
            EXPECT_GT(DarkPixels(screen, ADialog, *grid.viewport()), 100)
                << "the signal groups are not drawn";
        }
        ADialog.hide();
    };
    EXPECT_EQ(command(2, 101), 1);
    EXPECT_EQ(command(3, 101), 1);
    gOnDialog = nullptr;
    EXPECT_EQ(seen, 2);
    platform::FreeLibraryHandle(lib);
}

} // namespace

int main(int argc, char** argv) {
    support::EnsureQtApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
