// The configuration file between the two libraries: what the configuration dialog saves is what
// the core reads, and the panel settings the core saves at the end of a run survive the dialog.
#include "DlgTestSupport.h"

#include "config_gui/DlgWidgets.h"
#include "config_gui/VissimDlg.h"
#include "config_gui/VissimDlgList.h"
#include "core/VissimSC.h"
#include "core/VissimSCList.h"
#include "core/VissimZentrale.h"
#include "panel/VissimBT.h"
#include "panel/VissimWindows.h"
#include "server_client/StgMavoDM.h"
#include "support/StringUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

using dlgtest::ModalAnswers;

constexpr unsigned kSc = 101;

// Each test starts from a record that command 0 creates for controller 101. Its input file, input
// path and data file are set through SignalGUISetValue, so the dialog saves into k101.xml in the
// temporary directory.
class CoreRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(root_.SignalGUIExecuteCommand(0, kSc), 1);
        Set(101, 0, "Netz.inp");
        Set(102, 0, dir_.Path());
        Set(201, 1, "k101.xml");
        file_ = dir_ / "k101.xml";
        // Nothing answers on the port the dialog saves, and nothing can be started there.
        port_ = velxtest::FreePort();
    }
    // Set converts the text to ANSI and requires the library to accept it.
    void Set(unsigned type, unsigned idx1, const std::string& text) {
        ASSERT_EQ(
            root_.SignalGUISetValue(type, kSc, idx1, 0, 0, 0.0, support::WideToAnsi(text).c_str()),
            1);
    }
    // Runs the configuration dialog as command 2 does and confirms it after `fill`.
    void ConfirmDialog(const std::function<void(TDlgVissim&)>& AFill) {
        // The config hook stands in for the dialog's modal run: it shows the window, lets the
        // caller fill the fields and clicks OK, and returns the dialog's result as the run's
        // answer.
        answers_.config = [&](TDlgVissim& d) {
            dlgtest::ShowWindow(d);
            AFill(d);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
            return d.result();
        };
        ASSERT_EQ(root_.SignalGUIExecuteCommand(2, kSc), 1);
        // Exactly one dialog title is recorded; clearing the titles lets the next call check its
        // own count.
        ASSERT_EQ(answers_.titles.size(), 1u);
        answers_.titles.clear();
    }
    void FillEverything(TDlgVissim& d) {
        d.edZNr->setText("3");
        d.edFNr->setText("101");
        d.edVELXServerIP->setText("127.0.0.1");
        d.edVELXServerPort->setText(QString::number(port_));
        // The core reads index 4 of the heap list back as 512.
        d.coJavaMaxHeapSize->setCurrentIndex(4);
        d.edVELXServer->setText("/nonexistent/java -Xms64m -jar /nonexistent/Zolquin.jar");
        d.pcVissim->setCurrentIndex(1);
        d.cbZentrale->setChecked(true);
        d.edZentraleZNr->setText("3");
        d.edZentraleFNr->setText("0");
        // Log level index 5 arrives in the panel properties as level 5.
        d.coLogLevel->setCurrentIndex(5);
        d.cbStayOnTop->setChecked(false);
        d.cbShowError->setChecked(true);
        d.cbSaveProtokoll->setChecked(false);
        d.cbVELXServer->setChecked(true);
        d.edProtokolldatei->setText(QString::fromStdString(dir_ / "protokoll.txt"));
    }

    testutil::TempDir dir_{"dlg-roundtrip"};
    ModalAnswers answers_;
    TVissimDlgList root_;
    std::string file_;
    int port_ = 0;
};

TEST_F(CoreRoundTrip, WhatTheDialogSavesIsWhatTheCoreReads) {
    ConfirmDialog([this](TDlgVissim& d) { FillEverything(d); });

    TVissimSCList core(&PanelWindows());
    // The core reads the file the dialog wrote; Relknoten stays 0 because no dialog field for it
    // is filled.
    ASSERT_TRUE(core.ReadDataFiles(kSc, support::WideToAnsi(file_), support::WideToAnsi(file_)));
    const TVissimSC* sc = core.VissimSCBySC_No(kSc);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->ZNr(), 3);
    EXPECT_EQ(sc->FNr(), 101);
    EXPECT_EQ(sc->Relknoten(), 0);
    EXPECT_EQ(sc->VELXServerIP(), "127.0.0.1");
    EXPECT_EQ(sc->VELXServerPort(), port_);
    EXPECT_EQ(sc->JavaMaxHeapSize(), 512);
    EXPECT_EQ(sc->VELXServer(), "/nonexistent/java -Xms64m -jar /nonexistent/Zolquin.jar");
    EXPECT_EQ(sc->VELXServerMode(), osmFile);
    EXPECT_TRUE(core.Zentrale().IsZentrale());
    EXPECT_EQ(core.Zentrale().ZentraleZNr(), 3);
    EXPECT_EQ(core.Zentrale().ZentraleFNr(), 0);
    // The panel's properties come from the same file, so the checkboxes and the protocol file set
    // in the dialog show up here.
    const TBTProps& panel = TFrmVissimBT::Of(core)->BTProps();
    EXPECT_EQ(panel.FIxLogLevel, 5);
    EXPECT_FALSE(panel.FStayOnTop);
    EXPECT_TRUE(panel.FShowError);
    EXPECT_FALSE(panel.FSaveProtokoll);
    EXPECT_TRUE(panel.FVELXServer);
    EXPECT_EQ(panel.FProtokollFileName, dir_ / "protokoll.txt");
}

TEST_F(CoreRoundTrip, ThePanelSettingsTheCoreSavedSurviveTheDialog) {
    ConfirmDialog([this](TDlgVissim& d) { FillEverything(d); });

    // A run: the core takes the file's settings, the operator moves the panel and changes its
    // lists, and the end of the run saves the panel's settings into the file.
    std::string saved;
    {
        // Leaving this block destroys the core; that is the end of the run which writes the panel
        // string into the file.
        TVissimSCList core(&PanelWindows());
        ASSERT_TRUE(
            core.ReadDataFiles(kSc, support::WideToAnsi(file_), support::WideToAnsi(file_)));
        TFrmVissimBT::Of(core)->SetSettings("104;140,90,420,560;2;45000;0;1;0;" +
                                            dir_ / "protokoll.txt" + ";1;0;-1;0;1;1;0;1");
    }
    TDMStgMavo client;
    saved = client.ReadBTSettings(file_);
    // The 45000 and the 140,90 passed at SetSettings are in the file, so the run's string, not the
    // dialog's, was saved.
    ASSERT_NE(saved.find(";45000;"), std::string::npos) << saved;
    ASSERT_NE(saved.find("140,90,"), std::string::npos) << saved;

    ASSERT_EQ(root_.SignalGUIExecuteCommand(1, kSc), 1);
    ConfirmDialog([](TDlgVissim&) {});
    // Confirming the dialog without changes must keep the saved panel string exactly.
    EXPECT_EQ(client.ReadBTSettings(file_), saved);

    TSC_XMLData data;
    data.FXMLDataFile = file_;
    data.FSCNr = kSc;
    // Reading the configuration directly shows the dialog's own values also survived the second
    // save.
    ASSERT_EQ(client.ReadConfigurationFile(data, false), 1);
    EXPECT_EQ(data.FZNr, 3);
    EXPECT_EQ(data.FVELXServerPort, port_);
    EXPECT_EQ(data.FJavaMaxHeapSize, 512);
}

} // namespace
