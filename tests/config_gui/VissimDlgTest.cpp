// The controller configuration dialog, run through TDlgVissim::Execute as the simulator's
// command 2 does, and driven through its widgets.
#include "DlgTestSupport.h"

#include "config_gui/DlgWidgets.h"
#include "config_gui/SignalControl.h"
#include "config_gui/VissimDlg.h"
#include "server_client/StgMavoDM.h"
#include "tests/common/SilentServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

using dlgtest::kHost;
using dlgtest::ModalAnswers;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Converts a Qt string to std::string so it can be compared with literals and printed in failure
// messages.
std::string Text(const QString& AText) {
    return AText.toStdString();
}

int ClickOK(TDlgVissim& ADialog) {
    // The result is read right after the click: Accepted only when OK's checks passed and the
    // dialog accepted.
    QTest::mouseClick(ADialog.btnOK, Qt::LeftButton);
    return ADialog.result();
}

void SaveScreenshot(QWidget& AWindow, const char* AName) {
    // An assertion here only leaves this helper; the test itself goes on. Pending events are
    // processed before the grab so the picture shows the current layout.
    ASSERT_TRUE(QDir().mkpath(SCREENSHOT_DIR));
    QCoreApplication::processEvents();
    const QString file = QDir(SCREENSHOT_DIR).filePath(QString(AName) + ".png");
    EXPECT_TRUE(AWindow.grab().save(file)) << Text(file);
}

// Serves the dialog's events until ADone holds; false when ALimit passes first.
bool WaitFor(const std::function<bool()>& ADone, std::chrono::milliseconds ALimit = 20s) {
    // qWait keeps the event loop running between checks, so the dialog's timers and background
    // results arrive. The deadline is checked only after a failed check, so a condition that
    // already holds wins even late.
    const auto end = Clock::now() + ALimit;
    while (!ADone()) {
        if (Clock::now() > end) return false;
        QTest::qWait(5);
    }
    return true;
}

// Lets a status check come to its end.
void AwaitStatus(TDlgVissim& ADialog) {
    // The running status check is the one the test just triggered; the default 20 s limit applies.
    EXPECT_TRUE(WaitFor([&] { return !ADialog.StatusCheckRunning(); }))
        << "the status check did not end";
}

bool Sent(const testutil::SilentServer& AServer) {
    // The silent server never answers, so seeing this request in its input is the only sign that a
    // check got as far as sending.
    return AServer.Received().find("GetTaskListRequest") != std::string::npos;
}

// Each test gets a fresh temporary folder and a list holding record 101. Configuration files are
// written into that folder, as k101.xml unless a test picks another file.
class ConfigDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only FNr is set here; ZNr keeps the value a new record starts with, which later tests
        // compare against as 1.
        sc_ = list_.AddObj(101);
        sc_->SetInputFile("Netz.inp");
        sc_->SetInputPath(dir_.Path());
        sc_->SetDataFile1("k101.xml");
        sc_->SetFNr(101);
        sc_->SetVELXServerIP(kHost);
        // Nothing answers there, and nothing can be started: "OK" checks the signal groups.
        sc_->SetVELXServerPort(velxtest::FreePort());
        sc_->SetVELXServer("/nonexistent/velx-server");
    }

    // Runs the dialog; `drive` gets it shown and returns its result.
    int Run(const std::function<int(TDlgVissim&)>& ADrive) {
        // The hook runs where the dialog would be shown modally: it shows the window and lets the
        // test drive it. Run returns Execute's own answer, which is not the dialog's result.
        answers_.config = [&](TDlgVissim& d) {
            dlgtest::ShowWindow(d);
            return ADrive(d);
        };
        return TDlgVissim::Execute(sc_, sc_->Nr());
    }

    // Reads the written file back through a separate client, so the tests see what reached the
    // disk rather than what the record holds.
    TSC_XMLData ReadFile() {
        TSC_XMLData data;
        data.FXMLDataFile = sc_->GetFullDataFile1();
        data.FSCNr = sc_->Nr();
        TDMStgMavo client;
        EXPECT_EQ(client.ReadConfigurationFile(data, false), 1);
        return data;
    }

    ModalAnswers answers_;
    testutil::TempDir dir_{"dlg-config"};
    TSignalControlList list_;
    TSignalControl* sc_ = nullptr;
};

TEST_F(ConfigDialog, WithoutARecordThereIsNoDialog) {
    // Without a record, Execute answers 0 and no modal window is ever requested.
    EXPECT_EQ(TDlgVissim::Execute(nullptr, 101), 0);
    EXPECT_TRUE(answers_.titles.empty());
}

TEST_F(ConfigDialog, EveryControlWithItsCaption) {
    Run([](TDlgVissim& d) {
        EXPECT_EQ(Text(d.windowTitle()), "MAVO+ Konfiguration (Signalcontrol: 101)");
        EXPECT_EQ(d.pcVissim->count(), 2);
        EXPECT_EQ(Text(d.pcVissim->tabText(0)), "Steuergerät");
        EXPECT_EQ(Text(d.pcVissim->tabText(1)), "Global");
        const std::pair<QWidget*, const char*> captions[] = {
            {d.gbSettings, "Einstellungen"},
            {d.laZNr, "Zentrale"},
            {d.laFNr, "Feldgerät"},
            {d.laVELXServerIP, "VELX Server"},
            {d.laVELXServerPort, "VELX Port"},
            {d.BtnStart, "Start VELX Server"},
            {d.BtnStop, "Stopp VELX Server"},
            {d.laJavaMaxHeapSize, "maximale Größe des Java-Heap"},
            {d.laVELXServer, "abweichender Startbefehl für den VELX Server"},
            {d.laConfigFile, "Konfigurationsdatei"},
            {d.cbZentrale, "Zentrale verwenden"},
            {d.laZentraleZNr, "Zentrale"},
            {d.laZentraleFNr, "Feldgerät"},
            {d.gbVersorgungsdaten, "Versorgungsdaten"},
            {d.rbDateiablage, "... befinden sich im gleichen Verzeichnis wie die "
                              "Konfigurationsdatei (*.velx)"},
            {d.rbWebservice, "... werden vom VELX-Server verwaltet"},
            {d.gbBT, "Bedienteil"},
            {d.laLogLevel, "Log-Level"},
            {d.cbStayOnTop, "Bedienteil immer im Vordergrund"},
            {d.cbShowError, "Fehler in VISSIM protokollieren"},
            {d.cbSaveProtokoll, "Protokoll beim Beenden speichern"},
            {d.cbVELXServer, "VELX Server beim Beenden stoppen"},
            {d.laProtokolldatei, "Protokolldatei"},
            {d.btnOK, "OK"},
            {d.btnCancel, "Abbrechen"},
        };
        for (const auto& [widget, caption] : captions) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            else if (auto* group = qobject_cast<QGroupBox*>(widget))
                text = group->title();
            EXPECT_EQ(Text(text), caption) << Text(widget->objectName());
        }
        EXPECT_EQ(d.laZNr->Tag(), 1);
        EXPECT_EQ(d.laFNr->Tag(), 2);
        EXPECT_EQ(d.laVELXServerIP->Tag(), 3);
        EXPECT_EQ(d.laVELXServerPort->Tag(), 4);
        EXPECT_EQ(d.laConfigFile->Tag(), 5);
        QStringList heaps;
        for (int i = 0; i < d.coJavaMaxHeapSize->count(); ++i)
            heaps << d.coJavaMaxHeapSize->itemText(i);
        // Index 0, Standard, comes before the sizes; HeapSizeMapping relies on this order.
        EXPECT_EQ(Text(heaps.join(',')), "Standard,128 MB,256 MB,384 MB,512 MB,640 MB,768 MB,896 "
                                         "MB,1024 MB,1280 MB,1536 MB,1792 MB,2048 MB");
        // All thirteen entries fit in the open list at once.
        EXPECT_EQ(d.coJavaMaxHeapSize->maxVisibleItems(), 13);
        QStringList levels;
        for (int i = 0; i < d.coLogLevel->count(); ++i)
            levels << d.coLogLevel->itemText(i);
        EXPECT_EQ(Text(levels.join(',')), "Critical,Error,Warning,Notice,Info,Debug");
        // The file field and its button are disabled; the chooser is reached through a double
        // click on the label instead.
        EXPECT_FALSE(d.edConfigFile->isEnabled());
        EXPECT_FALSE(d.edConfigFile->Button()->isEnabled());
        EXPECT_EQ(Text(d.edConfigFile->toolTip()), "MAVO+-Konfigurationsdatei");
        EXPECT_FALSE(d.gbVersorgungsdaten->isEnabled());
        EXPECT_EQ(d.imVELXServer->size(), QSize(50, 50));
        // The dialog opens with focus on the central number field, and OK is the default button.
        EXPECT_EQ(d.focusWidget(), d.edZNr);
        EXPECT_TRUE(d.btnOK->isDefault());
        return QDialog::Rejected;
    });
}

TEST_F(ConfigDialog, ShowsTheRecord) {
    sc_->SetZNr(4);
    // Shows three ways to show an empty field: a field-device number of 0, a central number of -1,
    // and a central field-device number of 0.
    sc_->SetFNr(0);
    sc_->SetVELXServerIP("velx.example");
    sc_->SetVELXServerPort(9100);
    sc_->SetJavaMaxHeapSize(768);
    sc_->SetVELXServer("java -jar /opt/Zolquin.jar");
    sc_->SetVELXServerMode(osmWebservice);
    sc_->SetZentrale(true);
    sc_->SetZentraleZNr(-1);
    sc_->SetZentraleFNr(0);
    // The third field, 2, selects the third log level, Warning. The fifth to seventh fields, 0, 1
    // and 0, show as the three check boxes that follow. The ninth field, 1, checks the box that
    // stops the server on exit.
    sc_->SetBTSettings("104;;2;60000;0;1;0;/tmp/p.txt;1;0;-1;0;1;0;0;0");
    Run([this](TDlgVissim& d) {
        EXPECT_EQ(Text(d.edZNr->text()), "4");
        EXPECT_EQ(Text(d.edFNr->text()), "") << "a field-device number of 0 shows as empty";
        EXPECT_EQ(Text(d.edVELXServerIP->text()), "velx.example");
        EXPECT_EQ(Text(d.edVELXServerPort->text()), "9100");
        EXPECT_EQ(Text(d.coJavaMaxHeapSize->currentText()), "768 MB");
        EXPECT_EQ(Text(d.edVELXServer->text()), "java -jar /opt/Zolquin.jar");
        EXPECT_TRUE(d.rbWebservice->isChecked());
        EXPECT_FALSE(d.rbDateiablage->isChecked());
        EXPECT_TRUE(d.cbZentrale->isChecked());
        EXPECT_EQ(Text(d.edZentraleZNr->text()), "");
        EXPECT_EQ(Text(d.edZentraleFNr->text()), "");
        EXPECT_EQ(d.edConfigFile->text().toStdString(), sc_->GetFullDataFile1());
        EXPECT_EQ(Text(d.coLogLevel->currentText()), "Warning");
        EXPECT_FALSE(d.cbStayOnTop->isChecked());
        EXPECT_TRUE(d.cbShowError->isChecked());
        EXPECT_FALSE(d.cbSaveProtokoll->isChecked());
        EXPECT_TRUE(d.cbVELXServer->isChecked());
        EXPECT_EQ(Text(d.edProtokolldatei->text()), "/tmp/p.txt");
        return QDialog::Rejected;
    });
}

TEST_F(ConfigDialog, MandatoryFieldsNameTheFirstMissingOne) {
    struct Case {
        const char* znr;
        const char* fnr;
        bool webservice;
        const char* ip;
        const char* port;
        const char* missing; // nullptr: accepted
    };
    // The cases run in a fixed check order: the central number first, then the field device. IP
    // and port count only in web-service mode, so an empty IP with port 0 is accepted in file
    // mode, and a port of 0 counts as missing.
    const Case cases[] = {
        {"0", "5", false, "h", "1", "Zentrale"},  {"", "", false, "h", "1", "Zentrale"},
        {"5", "", false, "h", "1", "Feldgerät"},  {"5", "0", false, "h", "1", "Feldgerät"},
        {"5", "6", true, "", "1", "VELX Server"}, {"5", "6", true, "h", "0", "VELX Port"},
        {"5", "6", true, "h", "", "VELX Port"},   {"5", "6", false, "", "0", nullptr},
        {"5", "6", true, "h", "1", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.znr) + "/" + c.fnr + "/" + c.ip + "/" + c.port;
        sc_->SetVELXServerMode(c.webservice ? osmWebservice : osmFile);
        std::string focused;
        int sheet = -1;
        // Set inside the drive before OK is clicked, so the box callback can read the dialog's
        // focus and sheet while the message is shown.
        TDlgVissim* dialog = nullptr;
        answers_.boxTexts.clear();
        // Records where focus and the shown sheet are at the moment of the message; the dialog
        // must have gone back to sheet 0 and focused the missing field.
        answers_.box = [&](QMessageBox&) {
            if (QWidget* w = dialog->focusWidget()) focused = Text(w->objectName());
            sheet = dialog->pcVissim->currentIndex();
            return QMessageBox::Ok;
        };
        int result = 0;
        Run([&](TDlgVissim& d) {
            dialog = &d;
            d.edZNr->setText(c.znr);
            d.edFNr->setText(c.fnr);
            d.edVELXServerIP->setText(c.ip);
            d.edVELXServerPort->setText(c.port);
            // Starts from the second sheet with focus on OK, so the move back to the missing field
            // can be seen.
            d.pcVissim->setCurrentIndex(1);
            d.btnOK->setFocus();
            result = ClickOK(d);
            if (result == QDialog::Accepted) return result;
            EXPECT_TRUE(d.isVisible()) << name << ": the dialog stays open";
            // The check failed and the dialog stayed open, so the test closes it itself.
            d.reject();
            return d.result();
        });
        if (!c.missing) {
            EXPECT_EQ(result, QDialog::Accepted) << name;
            EXPECT_TRUE(answers_.boxTexts.empty()) << name;
            continue;
        }
        EXPECT_NE(result, QDialog::Accepted) << name;
        ASSERT_EQ(answers_.boxTexts.size(), 1u) << name;
        EXPECT_EQ(Text(answers_.boxTexts[0]),
                  std::string("Ihre Angaben sind unvollständig. Für das Feld '") + c.missing +
                      "' ist eine Angabe erforderlich")
            << name;
        EXPECT_EQ(sheet, 0) << name;
        // Maps the caption named in the message to the object name of its edit field.
        const std::string expectedField = std::string(c.missing) == "Zentrale"    ? "edZNr"
                                          : std::string(c.missing) == "Feldgerät" ? "edFNr"
                                          : std::string(c.missing) == "VELX Server"
                                              ? "edVELXServerIP"
                                              : "edVELXServerPort";
        EXPECT_EQ(focused, expectedField) << name;
    }
}

TEST_F(ConfigDialog, HeapSizeMapping) {
    struct Case {
        int32_t stored;
        const char* shown;
        int choose; // -1: keep the entry
        int32_t saved;
    };
    // Stored sizes that are not in the list, such as 1000 or -5, show as Standard and are saved as
    // 0. Choosing index 9 saves 1280 (Standard, then 128 to 1024 in steps of 128, then 1280);
    // choosing index 0 turns 1024 into 0.
    const Case cases[] = {
        {0, "Standard", -1, 0},    {512, "512 MB", -1, 512}, {2048, "2048 MB", -1, 2048},
        {1000, "Standard", -1, 0}, {-5, "Standard", -1, 0},  {0, "Standard", 9, 1280},
        {1024, "1024 MB", 0, 0},
    };
    for (const Case& c : cases) {
        sc_->SetJavaMaxHeapSize(c.stored);
        Run([&](TDlgVissim& d) {
            EXPECT_EQ(Text(d.coJavaMaxHeapSize->currentText()), c.shown) << c.stored;
            if (c.choose >= 0) d.coJavaMaxHeapSize->setCurrentIndex(c.choose);
            return ClickOK(d);
        });
        EXPECT_EQ(sc_->JavaMaxHeapSize(), c.saved) << c.stored << "/" << c.choose;
        EXPECT_EQ(ReadFile().FJavaMaxHeapSize, c.saved) << c.stored << "/" << c.choose;
    }
}

TEST_F(ConfigDialog, TheCentralFieldsFollowTheirCheckBox) {
    sc_->SetZentrale(true);
    sc_->SetZentraleZNr(3);
    sc_->SetZentraleFNr(4);
    Run([](TDlgVissim& d) {
        const QWidget* central[] = {d.gbZentrale, d.laZentraleZNr, d.edZentraleZNr, d.laZentraleFNr,
                                    d.edZentraleFNr};
        for (const QWidget* w : central)
            EXPECT_TRUE(w->isEnabled()) << Text(w->objectName());
        EXPECT_EQ(Text(d.edZentraleZNr->text()), "3");
        EXPECT_EQ(Text(d.edZentraleFNr->text()), "4");
        d.pcVissim->setCurrentIndex(1);
        // Unchecking disables the central group and its fields and empties both numbers, which are
        // then saved as 0.
        QTest::mouseClick(d.cbZentrale, Qt::LeftButton);
        EXPECT_FALSE(d.cbZentrale->isChecked());
        for (const QWidget* w : central)
            EXPECT_FALSE(w->isEnabled()) << Text(w->objectName());
        EXPECT_EQ(Text(d.edZentraleZNr->text()), "");
        EXPECT_EQ(Text(d.edZentraleFNr->text()), "");
        EXPECT_TRUE(d.cbZentrale->isEnabled());
        return ClickOK(d);
    });
    EXPECT_FALSE(sc_->Zentrale());
    EXPECT_EQ(sc_->ZentraleZNr(), 0);
    EXPECT_EQ(sc_->ZentraleFNr(), 0);

    Run([](TDlgVissim& d) {
        EXPECT_FALSE(d.edZentraleZNr->isEnabled());
        d.cbZentrale->setChecked(true);
        EXPECT_TRUE(d.edZentraleZNr->isEnabled());
        // With the box checked again, a central field-device number of 0 is accepted and written,
        // unlike the mandatory field-device number on the first sheet.
        d.edZentraleZNr->setText("12");
        d.edZentraleFNr->setText("0");
        return ClickOK(d);
    });
    EXPECT_TRUE(sc_->Zentrale());
    EXPECT_EQ(sc_->ZentraleZNr(), 12);
    const TSC_XMLData file = ReadFile();
    EXPECT_TRUE(file.FZentrale);
    EXPECT_EQ(file.FZentraleZNr, 12);
    EXPECT_EQ(file.FZentraleFNr, 0);
}

TEST_F(ConfigDialog, OkStoresTheFieldsAndWritesTheFile) {
    // The record starts in web-service mode and with a relative node the dialog does not show;
    // both are checked after OK.
    sc_->SetVELXServerMode(osmWebservice);
    sc_->SetRelKnoten(3);
    Run([](TDlgVissim& d) {
        d.edZNr->setText("7");
        d.edFNr->setText("12");
        d.edVELXServerIP->setText("127.0.0.2");
        d.edVELXServerPort->setText("9200");
        d.edVELXServer->setText("javaw -Xms64m -jar Zolquin.jar");
        d.pcVissim->setCurrentIndex(1);
        d.coLogLevel->setCurrentIndex(5);
        d.cbStayOnTop->setChecked(false);
        d.cbVELXServer->setChecked(true);
        d.edProtokolldatei->setText("/tmp/protokoll.txt");
        return ClickOK(d);
    });
    EXPECT_EQ(sc_->ZNr(), 7);
    EXPECT_EQ(sc_->FNr(), 12);
    EXPECT_EQ(sc_->VELXServerIP(), "127.0.0.2");
    EXPECT_EQ(sc_->VELXServerPort(), 9200);
    EXPECT_EQ(sc_->VELXServer(), "javaw -Xms64m -jar Zolquin.jar");
    EXPECT_EQ(sc_->VELXServerMode(), osmFile) << "the dialog saves file mode";
    EXPECT_EQ(sc_->RelKnoten(), 3) << "not edited";
    EXPECT_EQ(sc_->DataFile1(), "k101.xml");
    // An empty settings string read as the oldest version, written as the current one.
    EXPECT_EQ(sc_->BTSettings(), "104;;5;60000;0;0;1;/tmp/protokoll.txt;1;-1;-1;-1;1;0;0;0");
    const TSC_XMLData file = ReadFile();
    EXPECT_EQ(file.FZNr, 7);
    EXPECT_EQ(file.FFNr, 12);
    EXPECT_EQ(file.FRelKnoten, 3);
    EXPECT_EQ(file.FVELXServerIP, "127.0.0.2");
    EXPECT_EQ(file.FVELXServerPort, 9200);
    EXPECT_EQ(file.FVELXServer, "javaw -Xms64m -jar Zolquin.jar");
    EXPECT_EQ(file.FVELXServerMode, osmFile);
    EXPECT_EQ(file.FBTSettings, sc_->BTSettings());
}

TEST_F(ConfigDialog, AbbrechenOrClosingChangesNothing) {
    for (bool close : {false, true}) {
        Run([close](TDlgVissim& d) {
            // Edits that would be visible after a save: none may reach the record, and no file may
            // be written.
            d.edZNr->setText("9");
            d.edVELXServerIP->setText("anders");
            d.cbZentrale->setChecked(true);
            if (close)
                d.close();
            else
                QTest::mouseClick(d.btnCancel, Qt::LeftButton);
            return d.result();
        });
        // 1 is the central number a new record holds, since the fixture never sets it.
        EXPECT_EQ(sc_->ZNr(), 1);
        EXPECT_EQ(sc_->VELXServerIP(), kHost);
        EXPECT_FALSE(sc_->Zentrale());
        EXPECT_FALSE(std::filesystem::exists(sc_->GetFullDataFile1()));
    }
}

TEST_F(ConfigDialog, WithoutAPersonItClosesAsAbbrechen) {
    // Clears the hook, so no modal answer is available. Execute still answers 1, the window's
    // title goes to stderr, and nothing is stored.
    config_gui::SetModalHook({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(TDlgVissim::Execute(sc_, 101), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MAVO+ Konfiguration (Signalcontrol: 101)"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(sc_->GetFullDataFile1()));
    EXPECT_EQ(sc_->ZNr(), 1);
}

// The panel settings string keeps what the dialog does not show: window bounds, list positions,
// time-out and modification checks, as the core wrote them.
TEST_F(ConfigDialog, PanelFieldsTheDialogDoesNotShowSurvive) {
    // Set the panel fields the dialog does not show to values that differ from its defaults.
    const std::string written = "104;120,80,460,610;3;45000;1;0;1;C:\\prot.txt;0;2;5;1;0;1;0;1";
    sc_->SetBTSettings(written);
    // A plain OK must give back the string unchanged, character for character.
    Run([](TDlgVissim& d) { return ClickOK(d); });
    EXPECT_EQ(sc_->BTSettings(), written);
    Run([](TDlgVissim& d) {
        d.coLogLevel->setCurrentIndex(1);
        d.cbShowError->setChecked(true);
        return ClickOK(d);
    });
    // Only the third field (now 1, the second log level, Error) and the sixth (show errors, now 1)
    // change; the bounds, 45000 and all the other fields stay as written.
    EXPECT_EQ(sc_->BTSettings(), "104;120,80,460,610;1;45000;1;1;1;C:\\prot.txt;0;2;5;1;0;1;0;1");
    EXPECT_EQ(ReadFile().FBTSettings, sc_->BTSettings());
}

TEST_F(ConfigDialog, TheFileChoosers) {
    Run([](TDlgVissim& d) {
        // The choosers are built without being shown, so their settings can be read directly.
        const auto config = d.CreateConfigFileDialog();
        EXPECT_EQ(Text(config->windowTitle()),
                  "Bitte wählen Sie die VELX Konfigurationsdatei aus.");
        EXPECT_EQ(Text(config->nameFilters().join('|')), "VELX-Konfigurationsdateien (*.VELX)");
        EXPECT_EQ(config->fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(config->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(config->isSizeGripEnabled());
        d.edProtokolldatei->setText("/tmp/prot.txt");
        const auto protocol = d.CreateProtokollFileDialog();
        EXPECT_EQ(Text(protocol->windowTitle()), "Bitte wählen Sie die Protokolldatei aus.");
        EXPECT_EQ(Text(protocol->nameFilters().join('|')),
                  "Textdateien (*.txt)|Alle Dateien (*.*)");
        // The protocol chooser opens at the path currently in the field.
        EXPECT_EQ(Text(protocol->selectedFiles().value(0)), "/tmp/prot.txt");
        return QDialog::Rejected;
    });
}

TEST_F(ConfigDialog, AConfigurationFileElsewhereIsStoredByItsNameOnly) {
    testutil::TempDir other("dlg-other");
    // A file in another folder: only its name is stored, so the full path resolves against the
    // record's input folder.
    const QString chosen = QString::fromStdString(other / "neu.VELX");
    QString preselected;
    answers_.file = [&](QFileDialog& f) {
        preselected = f.selectedFiles().value(0);
        f.selectFile(chosen);
        return QDialog::Accepted;
    };
    Run([&](TDlgVissim& d) {
        // The field is disabled: a double click on its label opens the chooser.
        QTest::mouseDClick(d.laConfigFile, Qt::LeftButton);
        EXPECT_EQ(d.edConfigFile->text(), chosen);
        return ClickOK(d);
    });
    // The chooser opened at the current file's full path in the input folder.
    EXPECT_EQ(Text(preselected), dir_ / "k101.xml");
    EXPECT_EQ(sc_->DataFile1(), "neu.VELX");
    EXPECT_EQ(sc_->GetFullDataFile1(), dir_ / "neu.VELX");
    // The file is saved in the input folder under the new name, and nothing is written in the
    // chosen folder.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "neu.VELX"));
    EXPECT_FALSE(std::filesystem::exists(other / "neu.VELX"));
}

TEST_F(ConfigDialog, TheProtocolLabelOpensTheProtocolChooser) {
    std::vector<QString> titles;
    answers_.file = [&](QFileDialog& f) {
        titles.push_back(f.windowTitle());
        f.selectFile(QString::fromStdString(dir_ / "prot.txt"));
        return QDialog::Accepted;
    };
    Run([&](TDlgVissim& d) {
        d.pcVissim->setCurrentIndex(1);
        QTest::mouseDClick(d.laProtokolldatei, Qt::LeftButton);
        // The label's double click and the field's button both open the same protocol chooser, so
        // it opens twice.
        QTest::mouseClick(d.edProtokolldatei->Button(), Qt::LeftButton);
        EXPECT_EQ(d.edProtokolldatei->text().toStdString(), dir_ / "prot.txt");
        // Choosing a protocol file leaves the configuration file alone.
        EXPECT_EQ(d.edConfigFile->text().toStdString(), dir_ / "k101.xml");
        return QDialog::Rejected;
    });
    ASSERT_EQ(titles.size(), 2u);
    for (const QString& title : titles)
        EXPECT_EQ(Text(title), "Bitte wählen Sie die Protokolldatei aus.");
}

TEST_F(ConfigDialog, AFileInAFolderThatDoesNotExistIsRefused) {
    answers_.file = [&](QFileDialog& f) {
        // A file in a folder that does not exist is refused with one message, and the field keeps
        // the old path.
        f.selectFile(QString::fromStdString(dir_ / "fehlt/neu.VELX"));
        return QDialog::Accepted;
    };
    answers_.box = [](QMessageBox&) { return QMessageBox::Ok; };
    Run([&](TDlgVissim& d) {
        QTest::mouseDClick(d.laConfigFile, Qt::LeftButton);
        EXPECT_EQ(d.edConfigFile->text().toStdString(), dir_ / "k101.xml");
        return QDialog::Rejected;
    });
    ASSERT_EQ(answers_.boxTexts.size(), 1u);
    EXPECT_NE(Text(answers_.boxTexts[0]).find("existiert nicht"), std::string::npos);
}

TEST_F(ConfigDialog, AConfigurationFileThatCannotBeSavedIsReported) {
    // The input folder does not exist, so saving on OK fails; the message names the full path the
    // file would have had.
    sc_->SetInputPath(dir_ / "fehlt");
    answers_.box = [](QMessageBox&) { return QMessageBox::Ok; };
    Run([](TDlgVissim& d) { return ClickOK(d); });
    ASSERT_EQ(answers_.boxTexts.size(), 1u);
    EXPECT_EQ(Text(answers_.boxTexts[0]), "Die Konfigurationsdatei '" + dir_ / "fehlt/k101.xml" +
                                              "' konnte nicht gespeichert werden.");
}

// ---- The server status, with a real server ------------------------------------------------------

bool SamePicture(const QLabel* ALabel, const QPixmap& APicture) {
    // Compares the pixels of the label's picture with one of the dialog's two status pictures.
    return ALabel->pixmap().toImage() == APicture.toImage();
}

// A server that accepts and never answers: the dialog stays responsive while its status check
// waits, a new address starts a new check just as freely, and closing the dialog drops the check
// at once. The server gives up after a while, so that a dialog that waited for it fails here
// instead of hanging.
TEST_F(ConfigDialog, TheStatusCheckNeverHoldsTheDialog) {
    // Both servers give up after 8 s; the other server provides a second address to switch to.
    testutil::SilentServer silent(8s);
    testutil::SilentServer other(8s);
    sc_->SetVELXServerPort(silent.Port());
    const auto started = Clock::now();
    Clock::duration longest{};
    Clock::time_point closing;
    Run([&](TDlgVissim& d) {
        // The dialog must be on screen well before the server gives up, so opening did not wait
        // for the first check.
        EXPECT_LT(Clock::now() - started, 8s) << "the dialog waited for the server";
        EXPECT_TRUE(WaitFor([&] { return Sent(silent); }));
        EXPECT_FALSE(d.imVELXServer->isVisible()) << "no answer yet, no status yet";
        EXPECT_TRUE(d.StatusCheckRunning());

        // A 10 ms timer measures how long the dialog ever goes without serving its events, while
        // checks run and a new one starts. A busy machine may once hold the whole process for
        // longer than that; a dialog that waits for its check is held every time.
        const testutil::SilentServer* ports[] = {&other, &silent};
        // Up to three tries, alternating between the other and the silent server; another try runs
        // only when a gap of 100 ms or more was seen, so one stall caused by a busy machine does
        // not fail the test.
        for (int attempt = 0; attempt < 3 && (attempt == 0 || longest >= 100ms); ++attempt) {
            const testutil::SilentServer& next = *ports[attempt % 2];
            // The connection count before the switch, so that the new check's own connection can
            // be recognised.
            const int connections = next.Connections();
            QTimer tick;
            auto last = Clock::now();
            longest = {};
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const auto now = Clock::now();
                longest = std::max(longest, now - last);
                last = now;
            });
            tick.start(10);
            QTest::qWait(300);
            d.edVELXServerPort->setText(QString::number(next.Port()));
            // setText does not emit editingFinished, so the signal that starts a new check is sent
            // by hand.
            emit d.edVELXServerPort->editingFinished();
            EXPECT_TRUE(WaitFor([&] { return next.Connections() > connections && Sent(next); }));
            QTest::qWait(300);
            tick.stop();
        }
        EXPECT_TRUE(d.StatusCheckRunning());
        EXPECT_FALSE(d.imVELXServer->isVisible());
        closing = Clock::now();
        // Rejecting while a check still runs must return at once; the time is measured from here.
        d.reject();
        return d.result();
    });
    const auto closed = Clock::now() - closing;
    EXPECT_LT(longest, 100ms);
    EXPECT_LT(closed, 1s) << "closing waited for the check";
}

TEST_F(ConfigDialog, AStatusCheckWithoutAnswerShowsNoAnswerAtItsDeadline) {
    testutil::SilentServer silent(30s);
    sc_->SetVELXServerPort(silent.Port());
    const auto started = Clock::now();
    Run([&](TDlgVissim& d) {
        EXPECT_TRUE(WaitFor([&] { return Sent(silent); }));
        // Its own deadline ends the check, long before the server gives up.
        EXPECT_TRUE(WaitFor([&] { return d.imVELXServer->isVisible(); }, 20s));
        EXPECT_LT(Clock::now() - started, 20s);
        EXPECT_FALSE(d.StatusCheckRunning());
        // The same picture and Start button as for a port where nobody listens.
        EXPECT_TRUE(SamePicture(d.imVELXServer, d.ilVELXServer[1]));
        EXPECT_TRUE(d.BtnStart->isVisible() && d.BtnStart->isEnabled());
        EXPECT_FALSE(d.BtnStop->isVisible());
        return QDialog::Rejected;
    });
}

// A file whose only fault is an empty relative node: the dialog names it, shows everything else
// of the file, and "OK" keeps what it does not change, with a copy of the old file.
TEST_F(ConfigDialog, AFileWithAnUnusableValueIsNamedShownAndKept) {
    // A panel string that differs from the defaults, so it is clear it was read from the file.
    const std::string panel = "104;120,80,460,610;2;45000;0;1;1;/tmp/prot.txt;1;2;5;1;0;1;0;1";
    const int port = velxtest::FreePort();
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MavoConfig>\n  <BTSettings>" + panel +
        "</BTSettings>\n  <VELXServerMode>0</VELXServerMode>\n  <Zentrale><UseZentrale>true"
        "</UseZentrale><ZentraleZNr>11</ZentraleZNr><ZentraleFNr>12</ZentraleFNr>"
        "<DataDir>/daten</DataDir></Zentrale>\n  <SignalControl><SCNr>101</SCNr><ZNr>3</ZNr>"
        "<FNr>44</FNr><RelKnoten></RelKnoten><VELXServerIP>127.0.0.1</VELXServerIP>"
        "<VELXServerPort>" +
        std::to_string(port) +
        "</VELXServerPort><JavaMaxHeapSize>512</JavaMaxHeapSize><VELXServer>"
        "/nonexistent/javaw -jar /nonexistent/Zolquin.jar</VELXServer></SignalControl>\n"
        "</MavoConfig>\n";
    // The relative node is written empty, and the central section holds a data folder the dialog
    // does not show.
    const std::string file = dir_.Write("k101.xml", xml);
    const std::vector<TConfigFault> faults = {{"SignalControl/RelKnoten", ""}};
    // Reading answers 0 and names the fault, yet the readable values, such as ZNr 3 and the panel
    // string, are still taken into the record.
    EXPECT_EQ(sc_->ReadConfigurationFile(), 0) << "the file cannot be used as it is";
    EXPECT_EQ(sc_->ConfigFaults(), faults);
    EXPECT_EQ(sc_->ZNr(), 3);
    EXPECT_EQ(sc_->BTSettings(), panel);

    // The error box is shown and saved as a picture before it is answered.
    answers_.box = [](QMessageBox& ABox) {
        dlgtest::ShowWindow(ABox);
        SaveScreenshot(ABox, "config_dialog_unusable_value");
        return QMessageBox::Ok;
    };
    Run([&](TDlgVissim& d) {
        // The message came first; the dialog shows everything that could be read.
        EXPECT_EQ(answers_.boxTexts.size(), 1u);
        EXPECT_EQ(Text(d.edZNr->text()), "3");
        EXPECT_EQ(Text(d.edFNr->text()), "44");
        EXPECT_EQ(Text(d.edVELXServerPort->text()), std::to_string(port));
        EXPECT_EQ(Text(d.coJavaMaxHeapSize->currentText()), "512 MB");
        EXPECT_EQ(Text(d.edVELXServer->text()), "/nonexistent/javaw -jar /nonexistent/Zolquin.jar");
        EXPECT_TRUE(d.cbZentrale->isChecked());
        EXPECT_EQ(Text(d.edZentraleZNr->text()), "11");
        EXPECT_EQ(Text(d.edZentraleFNr->text()), "12");
        EXPECT_EQ(d.coLogLevel->currentIndex(), 2);
        EXPECT_FALSE(d.cbStayOnTop->isChecked());
        EXPECT_TRUE(d.cbShowError->isChecked());
        EXPECT_TRUE(d.cbVELXServer->isChecked());
        EXPECT_EQ(Text(d.edProtokolldatei->text()), "/tmp/prot.txt");
        d.pcVissim->setCurrentIndex(1);
        SaveScreenshot(d, "config_dialog_unusable_value_global");
        return ClickOK(d);
    });
    ASSERT_EQ(answers_.boxTexts.size(), 1u);
    EXPECT_EQ(Text(answers_.boxTexts[0]),
              "Die Konfigurationsdatei '" + file +
                  "' enthält ungültige Werte:\nDas Element 'SignalControl/RelKnoten' hat keinen "
                  "gültigen Wert: ''\n\nAlle übrigen Einstellungen der Datei werden angezeigt. "
                  "\"OK\" speichert nur die Einstellungen dieses Dialogs; alle anderen Elemente "
                  "behalten ihren Text, und die bisherige Datei bleibt als '" +
                  file + ".bak' erhalten.");
    // Two modal windows were requested in all; the first, titled Fehler, is the message box.
    ASSERT_EQ(answers_.titles.size(), 2u);
    EXPECT_EQ(Text(answers_.titles[0]), "Fehler");

    // Nothing of the file was lost: what the dialog showed was written back, the empty relative
    // node and the central's data folder kept their text, and the old file lies beside it.
    std::ifstream backup(file + ".bak", std::ios::binary);
    // The backup must match the original file byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(backup), {}), xml);
    TDMStgMavo client;
    TSC_XMLData written;
    written.FXMLDataFile = file;
    written.FSCNr = 101;
    std::vector<TConfigFault> left;
    // The file still carries the same fault after OK, because the empty node kept its text; the
    // central data folder survived as well.
    ASSERT_EQ(client.ReadConfigurationFile(written, false, left), 1);
    EXPECT_EQ(left, faults);
    EXPECT_EQ(written.FZNr, 3);
    EXPECT_EQ(written.FFNr, 44);
    EXPECT_EQ(written.FVELXServerPort, port);
    EXPECT_EQ(written.FJavaMaxHeapSize, 512);
    EXPECT_EQ(written.FVELXServer, "/nonexistent/javaw -jar /nonexistent/Zolquin.jar");
    EXPECT_TRUE(written.FZentrale);
    EXPECT_EQ(written.FZentraleFNr, 12);
    EXPECT_EQ(written.FZentraleDataDir, "/daten");
    EXPECT_EQ(written.FBTSettings, panel);
    EXPECT_EQ(sc_->ConfigFaults(), faults) << "still unusable after OK";
}

class ServerStatus : public ConfigDialog {
  protected:
    // The supply file lies in a folder of its own, and the input path points there, so the
    // record's file goes there too.
    void SetUp() override {
        ConfigDialog::SetUp();
        data_.Write("velx_supply.xml", dlgtest::Supply());
        sc_->SetInputPath(data_.Path());
    }
    velxtest::TempDir data_{"dlg-status"};
};

TEST_F(ServerStatus, ShowsWhetherTheServerAnswersAndStopsIt) {
    // A real server process on its own port; it must exit with 0 once the dialog has stopped it.
    velxtest::VelxServerProcess server(data_.Path(), "dlg-status",
                                       velxtest::VelxServerProcess::QuickStartOptions());
    sc_->SetVELXServerPort(server.Port());
    const int nobody = velxtest::FreePort();
    Run([&](TDlgVissim& d) {
        EXPECT_TRUE(d.TimerStatus->isActive());
        // The status is checked again every 15 s while the dialog is open.
        EXPECT_EQ(d.TimerStatus->interval(), 15000);
        AwaitStatus(d);
        EXPECT_TRUE(d.imVELXServer->isVisible());
        EXPECT_TRUE(SamePicture(d.imVELXServer, d.ilVELXServer[0]));
        EXPECT_TRUE(d.BtnStop->isVisible() && d.BtnStop->isEnabled());
        EXPECT_FALSE(d.BtnStart->isVisible());
        // Both buttons take one and the same cell.
        auto* cell = qobject_cast<QGridLayout*>(d.BtnStart->parentWidget()->layout());
        if (!cell) {
            ADD_FAILURE() << "the buttons lie in no grid";
            return QDialog::Rejected;
        }
        // Row, column, row span and column span of each button; all four are equal when both take
        // one cell.
        int rows[2][4];
        cell->getItemPosition(cell->indexOf(d.BtnStart), &rows[0][0], &rows[0][1], &rows[0][2],
                              &rows[0][3]);
        cell->getItemPosition(cell->indexOf(d.BtnStop), &rows[1][0], &rows[1][1], &rows[1][2],
                              &rows[1][3]);
        EXPECT_TRUE(std::equal(rows[0], rows[0] + 4, rows[1]));
        SaveScreenshot(d, "config_dialog_steuergeraet");
        d.pcVissim->setCurrentIndex(1);
        SaveScreenshot(d, "config_dialog_global");
        d.pcVissim->setCurrentIndex(0);

        // Another port: nobody answers there.
        d.edVELXServerPort->setText(QString::number(nobody));
        emit d.edVELXServerPort->editingFinished();
        AwaitStatus(d);
        EXPECT_TRUE(SamePicture(d.imVELXServer, d.ilVELXServer[1]));
        EXPECT_TRUE(d.BtnStart->isVisible() && d.BtnStart->isEnabled());
        EXPECT_FALSE(d.BtnStop->isVisible());
        d.edVELXServerPort->setText(QString::number(server.Port()));
        emit d.edVELXServerPort->editingFinished();
        AwaitStatus(d);
        EXPECT_TRUE(d.BtnStop->isVisible());
        // A host that does not answer either.
        d.edVELXServerIP->setText("127.0.0.3");
        emit d.edVELXServerIP->editingFinished();
        AwaitStatus(d);
        EXPECT_TRUE(d.BtnStart->isVisible());
        d.edVELXServerIP->setText(QString::fromStdString(kHost));
        emit d.edVELXServerIP->editingFinished();
        AwaitStatus(d);
        EXPECT_TRUE(d.BtnStop->isVisible());

        const auto before = std::chrono::steady_clock::now();
        QTest::mouseClick(d.BtnStop, Qt::LeftButton);
        // The stop and the wait after it run beside the dialog: it keeps taking input.
        EXPECT_TRUE(d.StopRunning());
        EXPECT_FALSE(d.BtnStop->isEnabled());
        EXPECT_TRUE(WaitFor([&] { return !d.StopRunning(); }));
        // The stop together with its wait takes at least 5 s, which the dialog spends serving
        // input.
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
        EXPECT_TRUE(d.BtnStart->isVisible() && d.BtnStart->isEnabled());
        EXPECT_FALSE(d.BtnStop->isVisible());
        EXPECT_TRUE(SamePicture(d.imVELXServer, d.ilVELXServer[1]));
        return QDialog::Rejected;
    });
    EXPECT_EQ(server.WaitForExit(std::chrono::seconds(20)), std::optional<int>(0));
}

TEST_F(ServerStatus, StartsTheServerWithTheConfiguredCommand) {
    const int port = velxtest::FreePort();
    // A server the dialog started goes again, whatever the test did.
    dlgtest::ServerStopper stopper(port);
    sc_->SetVELXServerPort(port);
    // The start command runs the server with this port and data folder, so the dialog starts a
    // real server.
    sc_->SetVELXServer(std::string(VELX_JAVA) +
                       " -XX:TieredStopAtLevel=1 -Dvelx.port=" + std::to_string(port) +
                       " -Dvelx.datadir=" + data_.Path() + " -jar " + VELX_SERVER_JAR);
    Run([&](TDlgVissim& d) {
        AwaitStatus(d);
        EXPECT_TRUE(d.BtnStart->isVisible());
        QTest::mouseClick(d.BtnStart, Qt::LeftButton);
        EXPECT_TRUE(d.BtnStop->isVisible() && d.BtnStop->isEnabled());
        EXPECT_FALSE(d.BtnStart->isVisible());
        EXPECT_TRUE(SamePicture(d.imVELXServer, d.ilVELXServer[0]));
        return QDialog::Rejected;
    });
    TDMStgMavo client;
    // Rejecting the dialog leaves a server started with the button running; the stopper ends it
    // after the test.
    EXPECT_TRUE(client.CheckConnect(kHost, port)) << "a server started with the button stays";
}

TEST_F(ServerStatus, AServerThatDoesNotStartShowsTheStartButtonAgain) {
    // The start command from SetUp cannot run, so after the click the dialog shows Start again and
    // no Stop.
    Run([&](TDlgVissim& d) {
        AwaitStatus(d);
        EXPECT_TRUE(d.BtnStart->isVisible());
        QTest::mouseClick(d.BtnStart, Qt::LeftButton);
        EXPECT_TRUE(d.BtnStart->isVisible() && d.BtnStart->isEnabled());
        EXPECT_FALSE(d.BtnStop->isVisible());
        return QDialog::Rejected;
    });
}

} // namespace
