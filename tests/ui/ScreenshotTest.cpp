// Pictures of the windows for a person to look at: the panel's two pages, the error dialog with
// its details, the start window during the server start.
#include "core/VissimSC.h"
#include "panel/VissimBT.h"
#include "panel/VissimWindows.h"
#include "support/MessageDlg.h"
#include "support/QtApp.h"
#include "support/StartForm.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Pending events are processed first, so layout and repaints queued by the preceding setters
// finish before grab() renders the widget. A failed save is reported with its target path but does
// not stop the test.
void Save(QWidget& AWindow, const char* AName) {
    support::ProcessQtEvents();
    const QString file = QDir(SCREENSHOT_DIR).filePath(QString(AName) + ".png");
    EXPECT_TRUE(AWindow.grab().save(file)) << file.toStdString();
}

TEST(ScreenshotTest, SaveWindowPictures) {
    // mkpath also returns true when the directory already exists, so repeated runs keep working.
    ASSERT_TRUE(QDir().mkpath(SCREENSHOT_DIR));

    TVissimSCList list(&PanelWindows());
    TFrmVissimBT* panel = TFrmVissimBT::Of(list);
    panel->MiSaveProtokoll->setChecked(false);
    // Adds two numbered objects, each with two SzpList entries and one ModifList entry, so the
    // panel's combo boxes and check list have content for the picture.
    for (uint32_t no : {101u, 102u}) {
        TVissimSC* sc = list.AddObj(no);
        sc->SzpList().AddObj(1, "Morgenspitze");
        sc->SzpList().AddObj(2, "Abendspitze");
        sc->ModifList().AddObj(7, "Busbevorrechtigung");
        sc->WunschModifs()[7] = 0;
    }
    panel->coSC->setCurrentIndex(1);
    panel->coSZPWunsch->setCurrentIndex(2);
    panel->clbModif->item(0)->setCheckState(Qt::Checked);
    panel->clbModif->item(1)->setCheckState(Qt::Unchecked);
    panel->SetSimTime(3600);
    panel->SetTx(45);
    panel->SetVA_OeV_IV_Ko_BA(2, 2, 2, 1, 2, 1);
    panel->SetSzp("2");
    // The timer slot is called directly, so the picture does not depend on when a real timer would
    // fire.
    panel->FlashTimerTimer();
    panel->resize(360, 420);
    // There is no show() call here, so this assertion only passes if the panel is already visible
    // after the calls above.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    Save(*panel, "panel_bedienteil");

    // The lines cover the plain, WARNUNG and FEHLER forms, so the protocol page shows each kind of
    // entry.
    for (const char* line : {
             "18.06.2014 08:15:30:512: Startzeit: 18.06.2014 08:15:30.5",
             "18.06.2014 08:15:31:020: Init Signalcontroller 101 (ZNr: 1, FNR: 101, RelKnoten: 0)",
             "18.06.2014 08:15:31:400 WARNUNG: Detektor 17 ist in VISSIM nicht vorhanden",
             "18.06.2014 08:15:32:001 FEHLER: Anwendungsfehler(12) in MAVO+: Task unbekannt",
             "18.06.2014 08:15:32:100: SC 101 (Sim=3600;tx=45): Betriebsart 1 -> 3",
         })
        panel->AddProt(line);
    // Switches to the second tab page and selects a row before the second panel picture is taken.
    panel->pcBT->setCurrentIndex(1);
    panel->lbProtokoll->setCurrentRow(1);
    Save(*panel, "panel_protokoll");

    TDlgMessage dialog;
    const std::vector<std::string> details = {"PDService.putMessage: Task 12 unbekannt",
                                              "Zeile 2 der Details"};
    // The dialog is saved once before and once after the details button is clicked, so the two
    // pictures show both states of the details area.
    dialog.Prepare("Anwendungsfehler(12) in MAVO+: Task unbekannt", true, &details);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Save(dialog, "error_dialog");
    dialog.btnDetails->click();
    Save(dialog, "error_dialog_details");

    TFrmStart start(nullptr, true);
    start.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
    start.SetProgress("VELX Server wird gestartet ...");
    // A position of 12 out of 30 puts the bar at 40 percent in the picture.
    start.ShowProgressBar(30, 12);
    Save(start, "start_window");
}

} // namespace
