// The operator panel inside a real controller list, driven through its widgets.
#include "core/VissimSC.h"
#include "core/VissimZentrale.h"
#include "panel/VissimBT.h"
#include "panel/VissimWindows.h"
#include "support/MessageDlg.h"
#include "support/QtApp.h"
#include "support/StartForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Elements = std::vector<std::pair<uint32_t, const char*>>;

// Texts of all combo entries in order, so whole lists can be compared at once.
QStringList Entries(const QComboBox* ACombo) {
    QStringList entries;
    for (int i = 0; i < ACombo->count(); ++i)
        entries << ACombo->itemText(i);
    return entries;
}

// Fixture with a fresh controller list and its panel for every test; the panel is obtained from
// the list through TFrmVissimBT::Of. Helpers add controllers and read the modification list, whose
// first three items VA, IV and ÖV are fixed.
class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        list = std::make_unique<TVissimSCList>(&PanelWindows());
        panel = TFrmVissimBT::Of(*list);
        ASSERT_NE(panel, nullptr);
        // Nobody is there to choose a file when the list ends.
        panel->MiSaveProtokoll->setChecked(false);
    }

    // Adds controller ANo with the given programs and modifications. Each modification also gets a
    // wish entry of 0, so tests can check that applying rewrites that entry without adding one.
    // VissimSC2BT(true) is called as at the end of initialization so the tests read panel lists
    // that include the new controller.
    TVissimSC* AddController(uint32_t ANo, const Elements& APrograms = {},
                             const Elements& AModifs = {}) {
        TVissimSC* sc = list->AddObj(ANo);
        for (const auto& [nr, name] : APrograms)
            sc->SzpList().AddObj(nr, name);
        for (const auto& [nr, name] : AModifs) {
            sc->ModifList().AddObj(nr, name);
            sc->WunschModifs()[static_cast<int32_t>(nr)] = 0;
        }
        // As at the end of a controller's initialization.
        panel->VissimSC2BT(true);
        return sc;
    }

    void AttachToCentral(TVissimSC* sc) {
        list->Zentrale().SetIsZentrale(true);
        // Makes the list a central and registers sc with it under number 1; after this the program
        // list of sc starts with "ZEVIN+", as the cases below expect.
        sc->SetStgType(list->Zentrale().Stgs().AddObj(1, static_cast<int32_t>(sc->SC_No()), 0));
    }

    // Selects a controller by its number text in coSC; a failed ASSERT here ends only this helper,
    // the calling test goes on.
    void Select(uint32_t ANo) {
        const int ix = panel->coSC->findText(QString::number(ANo));
        ASSERT_GE(ix, 0);
        panel->coSC->setCurrentIndex(ix);
    }

    // Sets check states from the top of the modification list; fewer states than items leave the
    // rest unchanged.
    void SetModifStates(const std::vector<Qt::CheckState>& AStates) {
        ASSERT_LE(AStates.size(), static_cast<size_t>(panel->clbModif->count()));
        for (size_t i = 0; i < AStates.size(); ++i)
            panel->clbModif->item(static_cast<int>(i))->setCheckState(AStates[i]);
    }

    QStringList ModifTexts() const {
        QStringList texts;
        for (int i = 0; i < panel->clbModif->count(); ++i)
            texts << panel->clbModif->item(i)->text();
        return texts;
    }

    std::vector<Qt::CheckState> ModifStates() const {
        std::vector<Qt::CheckState> states;
        for (int i = 0; i < panel->clbModif->count(); ++i)
            states.push_back(panel->clbModif->item(i)->checkState());
        return states;
    }

    // Coordination, level and modification widgets are enabled or disabled together; this checks
    // that and returns their common state.
    bool OtherWishesEnabled() const {
        const bool k = panel->coKoordiniert->isEnabled();
        EXPECT_EQ(panel->coEbene->isEnabled(), k);
        EXPECT_EQ(panel->clbModif->isEnabled(), k);
        return k;
    }

    std::unique_ptr<TVissimSCList> list;
    TFrmVissimBT* panel = nullptr;
};

// ---- Creation ----------------------------------------------------------------------------------

TEST_F(PanelTest, CreationBuildsWindowListsAndMenu) {
    EXPECT_EQ(panel->windowTitle(), "VELX Bedienteil");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->minimumSize(), QSize(327, 347));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(panel->pcBT->tabPosition(), QTabWidget::East);
    ASSERT_EQ(panel->pcBT->count(), 2);
    EXPECT_EQ(panel->pcBT->tabText(0), "Bedienteil");
    EXPECT_EQ(panel->pcBT->tabText(1), "Protokoll");
    EXPECT_EQ(panel->gbWunsch->title(), "Wunsch");
    EXPECT_EQ(panel->btnSet->text(), "Anwenden");
    EXPECT_EQ(panel->btnSet->toolTip(), "Befehl an das Steuergerät senden");

    // Before any controller: only "Alle" in coSC, level "Zentrale" selected, log level position 4
    // (Info) and the three fixed modifications grayed and tristate.
    EXPECT_EQ(Entries(panel->coSC), QStringList({"Alle"}));
    EXPECT_EQ(panel->coSC->currentIndex(), 0);
    EXPECT_EQ(Entries(panel->coKoordiniert), QStringList({"Unkoordiniert", "Koordiniert"}));
    EXPECT_EQ(panel->coKoordiniert->currentIndex(), 0);
    EXPECT_EQ(Entries(panel->coEbene), QStringList({"Manuell", "Zentrale"}));
    EXPECT_EQ(panel->coEbene->currentIndex(), 1);
    EXPECT_EQ(Entries(panel->coLogLevel),
              QStringList({"Critical", "Error", "Warning", "Notice", "Info", "Debug"}));
    EXPECT_EQ(panel->coLogLevel->currentIndex(), 4);
    EXPECT_EQ(ModifTexts(), QStringList({"VA", "IV", "ÖV"}));
    EXPECT_EQ(ModifStates(), std::vector<Qt::CheckState>(3, Qt::PartiallyChecked));
    EXPECT_TRUE(panel->clbModif->item(0)->flags().testFlag(Qt::ItemIsUserTristate));
    EXPECT_EQ(panel->BT_SC_No(), 0u);

    QStringList fields;
    for (const QLabel* field : panel->sbarPanels)
        fields << field->objectName() + "=" + field->text();
    // The four status fields start empty, in the order Sim, Tx, VA and SZP; later tests address
    // them by index.
    EXPECT_EQ(fields, QStringList({"Sim=", "Tx=", "VA=", "SZP="}));

    // Menu texts with check marks and "-" for separators, so the whole menu is compared in one go.
    QStringList menu;
    for (const QAction* action : panel->MenuSave->actions())
        menu << (action->isSeparator() ? QString("-")
                 : action->isCheckable()
                     ? QString(action->isChecked() ? "[x] " : "[ ] ") + action->text()
                     : action->text());
    EXPECT_EQ(
        menu,
        QStringList({"[x] Bedienteil immer im Vordergrund", "[ ] Fehler in VISSIM protokollieren",
                     "[ ] Protokoll beim Beenden speichern", // unchecked by SetUp
                     "[ ] VELX Server beim Beenden stoppen", "[ ] Keine weiteren Fehler anzeigen",
                     "-", "Speichern...", "VELX Server stoppen"}));
    EXPECT_EQ(panel->pcBT->contextMenuPolicy(), Qt::CustomContextMenu);
}

// The start window is shown while the flash timer runs; calling the timer slot directly deletes
// it, which the QPointer sees as null, shows the panel and stops the timer.
TEST_F(PanelTest, FlashTimerReplacesStartWindowByPanel) {
    ASSERT_NE(panel->StartWindow(), nullptr);
    QPointer<TFrmStart> start = panel->StartWindow();
    EXPECT_TRUE(start->isVisible());
    EXPECT_TRUE(panel->FlashTimer()->isActive());
    panel->FlashTimerTimer();
    EXPECT_TRUE(start.isNull());
    EXPECT_EQ(panel->StartWindow(), nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->FlashTimer()->isActive());
}

// ---- Wish lists ----------------------------------------------------------------------------

struct AllCase {
    // Programs and modifs hold one list of numbers per controller, added as controllers 10, 11,
    // and so on; entries is the expected program list for "Alle", modifItems the modification
    // numbers after VA, IV and ÖV.
    const char* name;
    std::vector<std::vector<uint32_t>> programs; // per controller
    std::vector<std::vector<uint32_t>> modifs;   // per controller
    bool central;
    QStringList entries;
    QStringList modifItems; // after the fixed three
};
void PrintTo(const AllCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelAllTest : public PanelTest, public ::testing::WithParamInterface<AllCase> {};

TEST_P(PanelAllTest, AllListsWhatEveryControllerHas) {
    const AllCase& c = GetParam();
    if (c.central) list->Zentrale().SetIsZentrale(true);
    for (size_t i = 0; i < c.programs.size(); ++i) {
        Elements programs, modifs;
        for (uint32_t nr : c.programs[i])
            programs.emplace_back(nr, "SP");
        for (uint32_t nr : c.modifs[i])
            modifs.emplace_back(nr, "Mod");
        AddController(static_cast<uint32_t>(10 + i), programs, modifs);
    }
    // Adding controllers leaves "Alle" selected, so the lists below are the shared ones.
    EXPECT_EQ(panel->coSC->currentIndex(), 0);
    EXPECT_EQ(Entries(panel->coSZPWunsch), c.entries);
    EXPECT_EQ(panel->coSZPWunsch->currentIndex(), 0);
    EXPECT_EQ(ModifTexts().mid(3), c.modifItems);
    // Each shared modification carries its number as user data, equal to its text, and starts
    // grayed.
    for (int i = 3; i < panel->clbModif->count(); ++i) {
        const QListWidgetItem* item = panel->clbModif->item(i);
        EXPECT_EQ(item->data(Qt::UserRole).toLongLong(), item->text().toLongLong());
        EXPECT_EQ(item->checkState(), Qt::PartiallyChecked);
    }
    // "ZEVIN+" leaves the other wishes to the central.
    EXPECT_EQ(OtherWishesEnabled(), !c.central);
}

// The cases show the rule: "-" or, with a central, "ZEVIN+" first, then "Off", then the programs
// every controller with programs shares, in the order of the first such controller; {6,5} and
// {5,6} give "6", "5". Modifications follow the same rule: {10,11,12} and {12,11} give 11 and 12,
// and the controller with none does not count.
INSTANTIATE_TEST_SUITE_P(
    Lists, PanelAllTest,
    ::testing::Values(
        AllCase{
            "common_programs", {{1, 2, 3}, {2, 3, 4}}, {{}, {}}, false, {"-", "Off", "2", "3"}, {}},
        AllCase{"with_central",
                {{1, 2, 3}, {2, 3, 4}},
                {{}, {}},
                true,
                {"ZEVIN+", "Off", "2", "3"},
                {}},
        AllCase{"controller_without_programs_does_not_count",
                {{1, 2, 3}, {}, {3, 2, 9}},
                {{}, {}, {}},
                false,
                {"-", "Off", "2", "3"},
                {}},
        AllCase{"first_with_programs_sets_the_order",
                {{}, {6, 5}, {5, 6}},
                {{}, {}, {}},
                false,
                {"-", "Off", "6", "5"},
                {}},
        AllCase{"no_programs_anywhere", {{}, {}}, {{}, {}}, false, {"-", "Off"}, {}},
        AllCase{"common_modifications",
                {{1}, {1}, {1}},
                {{10, 11, 12}, {}, {12, 11}},
                false,
                {"-", "Off", "1"},
                {"11", "12"}}),
    [](const ::testing::TestParamInfo<AllCase>& info) { return std::string(info.param.name); });

// A network adds and initializes its controllers in one go: what they all share is worked out
// once for the whole row, when the window can next draw, not for every controller anew; a
// controller the panel shows is shown again at once.
TEST_F(PanelTest, WhatAllControllersShareIsWorkedOutOnceTheWindowCanDraw) {
    std::vector<TVissimSC*> controllers;
    // Controller n gets programs 2, 3 and 3+n, so what all share is 2 and 3; SCInitialized is
    // called for each as a network would.
    for (uint32_t n = 1; n <= 3; ++n) {
        TVissimSC* sc = list->AddObj(n);
        for (uint32_t nr : {2u, 3u, 3u + n})
            sc->SzpList().AddObj(nr, "SP");
        panel->SCInitialized(n);
        controllers.push_back(sc);
    }
    // Before events are processed the shared list must not contain "2" yet, which shows the work
    // waits for the event loop; processEvents then runs it once.
    EXPECT_FALSE(Entries(panel->coSZPWunsch).contains("2")) << "worked out for every controller";
    QCoreApplication::processEvents();
    EXPECT_EQ(Entries(panel->coSZPWunsch), QStringList({"-", "Off", "2", "3"}));

    Select(2);
    controllers[1]->SzpList().AddObj(9, "Nacht");
    panel->SCInitialized(2);
    // With controller 2 shown, its own list is shown: "Off" and the program names, including the
    // new "Nacht", and no "-" entry.
    EXPECT_EQ(Entries(panel->coSZPWunsch), QStringList({"Off", "SP", "SP", "SP", "Nacht"}));
    // Another controller's change leaves the one shown as it is, also when the window draws.
    controllers[0]->SzpList().AddObj(8, "Früh");
    // A change to controller 1 is deferred like the others and must not replace the list of
    // controller 2.
    panel->SCInitialized(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Entries(panel->coSZPWunsch), QStringList({"Off", "SP", "SP", "SP", "Nacht"}));
}

struct PreselectCase {
    const char* name;
    bool central;
    // The controller's program and level wishes; entries, selected and ebene are the expected
    // list, program position and coEbene position, enabled whether the other wishes can be edited.
    uint8_t wunschProgramm;
    uint8_t wunschEbene;
    QStringList entries;
    int selected;
    int ebene;
    bool enabled;
};
void PrintTo(const PreselectCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelPreselectTest : public PanelTest, public ::testing::WithParamInterface<PreselectCase> {};

TEST_P(PanelPreselectTest, OneControllerShowsItsWishes) {
    const PreselectCase& c = GetParam();
    AddController(1, {{9, "Früh"}});
    TVissimSC* sc = AddController(5, {{3, "Morgen"}, {7, "Abend"}});
    if (c.central) AttachToCentral(sc);
    sc->SetWunschSignalProgramm(c.wunschProgramm);
    sc->SetWunsch(wueEbene, weBT, c.wunschEbene);
    Select(5);
    EXPECT_EQ(panel->BT_SC_No(), 5u);
    EXPECT_EQ(Entries(panel->coSZPWunsch), c.entries);
    EXPECT_EQ(panel->coSZPWunsch->currentIndex(), c.selected);
    EXPECT_EQ(panel->coEbene->currentIndex(), c.ebene);
    EXPECT_EQ(OtherWishesEnabled(), c.enabled);
}

// Tracing the cases: program 7 is the second program, at index 2 after "Off"; an unknown program 4
// falls back to index 0. A level wish of 1 selects "Manuell" (0); 5 and 2 both select "Zentrale"
// (1). With a central and no program wish "ZEVIN+" is selected and the other wishes are disabled;
// program 3 selects "Morgen" at index 2 and enables them.
INSTANTIATE_TEST_SUITE_P(
    Wishes, PanelPreselectTest,
    ::testing::Values(
        PreselectCase{"no_central_no_program", false, 0, 5, {"Off", "Morgen", "Abend"}, 0, 1, true},
        PreselectCase{
            "no_central_second_program", false, 7, 1, {"Off", "Morgen", "Abend"}, 2, 0, true},
        PreselectCase{
            "central_no_program", true, 0, 5, {"ZEVIN+", "Off", "Morgen", "Abend"}, 0, 1, false},
        PreselectCase{
            "central_first_program", true, 3, 5, {"ZEVIN+", "Off", "Morgen", "Abend"}, 2, 1, true},
        PreselectCase{"unknown_program", false, 4, 2, {"Off", "Morgen", "Abend"}, 0, 1, true}),
    [](const ::testing::TestParamInfo<PreselectCase>& info) {
        return std::string(info.param.name);
    });

// States are kept per modification number, not per list position: 11 is Checked for controller 1
// and shows Checked under its other name for controller 2, while 12, never set, stays grayed.
TEST_F(PanelTest, ModificationStatesFollowTheirNumberAcrossControllers) {
    AddController(1, {}, {{10, "M10"}, {11, "M11"}});
    AddController(2, {}, {{11, "Andere 11"}, {12, "M12"}});
    Select(1);
    EXPECT_EQ(ModifTexts(), QStringList({"VA", "IV", "ÖV", "M10", "M11"}));
    SetModifStates({Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked, Qt::Unchecked, Qt::Checked});

    Select(2);
    EXPECT_EQ(ModifTexts(), QStringList({"VA", "IV", "ÖV", "Andere 11", "M12"}));
    EXPECT_EQ(ModifStates(),
              (std::vector<Qt::CheckState>{Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked,
                                           Qt::Checked, Qt::PartiallyChecked}));
    EXPECT_EQ(panel->clbModif->item(3)->data(Qt::UserRole).toLongLong(), 11);

    // Modification 10 was not shown for controller 2: it comes back grayed.
    Select(1);
    EXPECT_EQ(ModifStates(),
              (std::vector<Qt::CheckState>{Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked,
                                           Qt::PartiallyChecked, Qt::Checked}));
}

// ---- "Anwenden" --------------------------------------------------------------------------------

struct ApplyCase {
    // Positions and check states set on the panel, then the wishes expected after "Anwenden". The
    // cases show the coding: Checked is 2, Unchecked 1, grayed 0; "Off" gives program 0 with node
    // wish 2, a program its number with node wish 1; "Manuell" gives level 1, "Zentrale" or no
    // level 5; coordinated 2, uncoordinated 1, no selection 0.
    const char* name;
    int szp, ebene, koordiniert;        // positions, -1 for no selection
    std::vector<Qt::CheckState> modifs; // VA, IV, ÖV, modification 20
    // Expected wishes.
    uint8_t programm, knoten, wEbene, va, iv, oev, koord, modif20;
};
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelApplyTest : public PanelTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(PanelApplyTest, WishesAreCodedIntoTheController) {
    const ApplyCase& c = GetParam();
    TVissimSC* sc = AddController(4, {{1, "Tag"}, {2, "Nacht"}}, {{20, "Mod 20"}});
    // Controller 6 is there to check that only the selected controller is written.
    TVissimSC* other = AddController(6, {{1, "Tag"}});
    Select(4);
    panel->coSZPWunsch->setCurrentIndex(c.szp);
    panel->coEbene->setCurrentIndex(c.ebene);
    panel->coKoordiniert->setCurrentIndex(c.koordiniert);
    SetModifStates(c.modifs);
    panel->btnSet->click();

    EXPECT_EQ(sc->WunschSignalProgramm(), c.programm);
    EXPECT_EQ(sc->Wunsch(wueKnotenEinAus, weBT), c.knoten);
    EXPECT_EQ(sc->WunschEbene(), c.wEbene);
    EXPECT_EQ(sc->Wunsch(wueVAEinAus, weBT), c.va);
    EXPECT_EQ(sc->Wunsch(wueIVEinAus, weBT), c.iv);
    EXPECT_EQ(sc->Wunsch(wueOepnvEinAus, weBT), c.oev);
    EXPECT_EQ(sc->Wunsch(wueKoordinierung, weBT), c.koord);
    // The entry for modification 20 is rewritten in place and no other is added; the operating
    // mode wish is 1 in every case.
    EXPECT_EQ(sc->WunschModifs().at(20), c.modif20);
    EXPECT_EQ(sc->WunschModifs().size(), 1u); // no entry is added
    EXPECT_EQ(sc->Wunsch(wueBetriebsart, weBT), 1);
    // Only the selected controller.
    EXPECT_EQ(other->WunschSignalProgramm(), 0);
    EXPECT_EQ(other->Wunsch(wueVAEinAus, weBT), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codings, PanelApplyTest,
    ::testing::Values(ApplyCase{"program_manual_coordinated",
                                2,
                                0,
                                1,
                                {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked},
                                2,
                                1,
                                1,
                                2,
                                1,
                                0,
                                2,
                                2},
                      ApplyCase{"off_central_uncoordinated",
                                0,
                                1,
                                0,
                                {Qt::PartiallyChecked, Qt::Checked, Qt::Unchecked, Qt::Unchecked},
                                0,
                                2,
                                5,
                                0,
                                2,
                                1,
                                1,
                                1},
                      ApplyCase{"nothing_selected_keeps_coordination",
                                1,
                                -1,
                                -1,
                                {Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::PartiallyChecked,
                                 Qt::PartiallyChecked},
                                1,
                                1,
                                5,
                                0,
                                0,
                                0,
                                0,
                                0}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// With "ZEVIN+" selected, applying hands the controller to the central and ignores the other
// choices: the level stays 5 although "Manuell" is chosen, VA stays 1 although checked, with node
// wish 2 and program 0.
TEST_F(PanelTest, ApplyWithCentralEntryOnlyHandsOverToTheCentral) {
    TVissimSC* sc = AddController(8, {{4, "Spitze"}});
    AttachToCentral(sc);
    Select(8);
    ASSERT_EQ(panel->coSZPWunsch->currentText(), "ZEVIN+");
    panel->coEbene->setCurrentIndex(0);
    SetModifStates({Qt::Checked, Qt::Checked, Qt::Checked});
    panel->btnSet->click();
    EXPECT_TRUE(sc->IsZentraleWunsch());
    EXPECT_EQ(sc->WunschSignalProgramm(), 0);
    EXPECT_EQ(sc->Wunsch(wueKnotenEinAus, weBT), 2);
    EXPECT_EQ(sc->WunschEbene(), 5);
    EXPECT_EQ(sc->Wunsch(wueVAEinAus, weBT), 1);
    EXPECT_EQ(sc->Wunsch(wueKoordinierung, weBT), 0);

    // A program by name takes the controller back from the central.
    panel->coSZPWunsch->setCurrentIndex(2);
    EXPECT_TRUE(OtherWishesEnabled());
    panel->btnSet->click();
    EXPECT_FALSE(sc->IsZentraleWunsch());
    // Index 2 is program 4 ("Spitze"); the "Manuell" level and checked VA chosen earlier now take
    // effect as 1 and 2.
    EXPECT_EQ(sc->WunschSignalProgramm(), 4);
    EXPECT_EQ(sc->Wunsch(wueKnotenEinAus, weBT), 1);
    EXPECT_EQ(sc->WunschEbene(), 1);
    EXPECT_EQ(sc->Wunsch(wueVAEinAus, weBT), 2);

    panel->coSZPWunsch->setCurrentIndex(1); // "Off"
    panel->btnSet->click();
    EXPECT_FALSE(sc->IsZentraleWunsch());
    EXPECT_EQ(sc->WunschSignalProgramm(), 0);
    EXPECT_EQ(sc->Wunsch(wueKnotenEinAus, weBT), 2);
}

// Controllers 1 and 2 share programs 2 and 3 and modification 30; controller 3 has neither and
// stays out of the shared lists.
TEST_F(PanelTest, ApplyForAllWritesEveryController) {
    TVissimSC* a = AddController(1, {{1, "A1"}, {2, "A2"}, {3, "A3"}}, {{30, "M"}});
    TVissimSC* b = AddController(2, {{2, "B2"}, {3, "B3"}, {4, "B4"}}, {{30, "M"}});
    TVissimSC* none = AddController(3);
    ASSERT_EQ(Entries(panel->coSZPWunsch), QStringList({"-", "Off", "2", "3"}));
    ASSERT_EQ(ModifTexts(), QStringList({"VA", "IV", "ÖV", "30"}));

    panel->coSZPWunsch->setCurrentIndex(3); // program 3
    // VA unchecked, IV and ÖV grayed, 30 checked, so 30 is coded 2 for both controllers that have
    // it.
    SetModifStates({Qt::Unchecked, Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::Checked});
    panel->btnSet->click();
    for (TVissimSC* sc : {a, b}) {
        EXPECT_EQ(sc->WunschSignalProgramm(), 3) << sc->SC_No();
        EXPECT_EQ(sc->Wunsch(wueKnotenEinAus, weBT), 1) << sc->SC_No();
        EXPECT_EQ(sc->WunschModifs().at(30), 2) << sc->SC_No();
    }
    // Without programs the program wish stays, the other wishes are written.
    EXPECT_EQ(none->WunschSignalProgramm(), 0);
    EXPECT_EQ(none->Wunsch(wueKnotenEinAus, weBT), 2);
    EXPECT_EQ(none->Wunsch(wueVAEinAus, weBT), 1);
    // Modification 30 is not added to controller 3, which never had it.
    EXPECT_TRUE(none->WunschModifs().empty());

    // "-" without a central leaves the program wishes alone.
    panel->coSZPWunsch->setCurrentIndex(0);
    panel->btnSet->click();
    EXPECT_EQ(a->WunschSignalProgramm(), 3);
    EXPECT_EQ(b->WunschSignalProgramm(), 3);

    panel->coSZPWunsch->setCurrentIndex(1); // "Off"
    panel->btnSet->click();
    EXPECT_EQ(a->WunschSignalProgramm(), 0);
    EXPECT_EQ(a->Wunsch(wueKnotenEinAus, weBT), 2);
}

// ---- Status bar --------------------------------------------------------------------------------

struct StateCase {
    // Arguments of SetVA_OeV_IV_Ko_BA in order, and the expected text of the VA status field.
    int einAus, va, oev, iv, ko, ba;
    const char* text;
};

// The cases show the format: 0 and 1 give "Off" and "On"; otherwise VA, IV and ÖV each appear when
// their value is 2, VA shown as "FZS" otherwise, "Koord" when its value is 2, and "BA=" with the
// value last, separated by two blanks.
TEST_F(PanelTest, StatusBarFields) {
    const StateCase cases[] = {
        {0, 2, 2, 2, 2, 1, "Off"},
        {1, 2, 2, 2, 2, 1, "On"},
        {2, 1, 2, 2, 1, 3, "FZS  IV  ÖV  BA=3"},
        {2, 2, 1, 2, 2, 1, "VA  IV  Koord  BA=1"},
        {3, 0, 0, 0, 0, 12, "FZS  BA=12"},
    };
    for (const StateCase& c : cases) {
        panel->SetVA_OeV_IV_Ko_BA(c.einAus, c.va, c.oev, c.iv, c.ko, c.ba);
        EXPECT_EQ(panel->sbarPanels[2]->text(), QString(c.text));
    }
    // 3600.4 is shown without decimals as "Sim=3600" and 45.0 as "Tx=45"; the SZP field shows its
    // text as given.
    panel->SetSimTime(3600.4);
    panel->SetTx(45.0);
    panel->SetSzp("3");
    EXPECT_EQ(panel->sbarPanels[0]->text(), "Sim=3600");
    EXPECT_EQ(panel->sbarPanels[1]->text(), "Tx=45");
    EXPECT_EQ(panel->sbarPanels[3]->text(), "3");

    // Changing the shown controller through SetBT_SC_No clears all four fields and selects it in
    // coSC.
    AddController(7);
    panel->SetBT_SC_No(7);
    for (const QLabel* field : panel->sbarPanels)
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    EXPECT_EQ(panel->coSC->currentText(), "7");
}

// ---- Protocol ----------------------------------------------------------------------------------

enum class Ink { Red, Blue, Plain };

// The dominant text colour drawn in one row of the protocol list.
Ink InkOfRow(const QImage& AImage, const QRect& ARow) {
    // Counts strongly red, strongly blue and dark pixels; light pixels count for none. A colour
    // wins only with a strict majority over both others, so ties give Plain.
    int red = 0, blue = 0, plain = 0;
    for (int y = ARow.top(); y <= ARow.bottom(); ++y)
        for (int x = ARow.left(); x <= ARow.right(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
                ++red;
            else if (c.blue() > 150 && c.red() < 110 && c.green() < 110)
                ++blue;
            else if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                ++plain;
        }
    if (red > blue && red > plain) return Ink::Red;
    if (blue > red && blue > plain) return Ink::Blue;
    return Ink::Plain;
}

TEST_F(PanelTest, ProtocolLinesAreColouredByTheirLevelWord) {
    // Lines coloured by level: the word must follow the time stamp after a blank, in any case, and
    // end with a colon. A colon right after the time stamp, as in "…:126: Fehler:", makes the line
    // plain, and so do a level word without colon and a line too short for a time stamp.
    const std::pair<const char*, Ink> lines[] = {
        {"01.02.2024 10:11:12:123 FEHLER: Verbindung zum Server verloren", Ink::Red},
        {"01.02.2024 10:11:12:124 WARNUNG: Detektor 12 fehlt", Ink::Blue},
        {"01.02.2024 10:11:12:125 fehler: klein geschrieben", Ink::Red},
        {"01.02.2024 10:11:12:126: Fehler: im Text, nicht als Stufe", Ink::Plain},
        {"01.02.2024 10:11:12:127: Startzeit: 18.06.2014 08:15:30.5", Ink::Plain},
        {"01.02.2024 10:11:12:128 FEHLER ohne Doppelpunkt", Ink::Plain},
        {"kurz", Ink::Plain},
    };
    for (const auto& [line, ink] : lines)
        panel->AddProt(line);
    panel->resize(700, 400);
    panel->pcBT->setCurrentIndex(1);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Layout and painting must be done before the viewport is grabbed.
    support::ProcessQtEvents();

    QListWidget* lb = panel->lbProtokoll;
    ASSERT_EQ(lb->count(), static_cast<int>(std::size(lines)));
    const QImage image = lb->viewport()->grab().toImage();
    for (int i = 0; i < lb->count(); ++i) {
        const QRect row = lb->visualItemRect(lb->item(i));
        // Each row is 16 pixels high, whatever the text.
        EXPECT_EQ(row.height(), 16);
        EXPECT_EQ(InkOfRow(image, row), lines[i].second) << lines[i].first;
    }
    // A selected line is drawn in the highlight text colour, not in its level colour.
    lb->setCurrentRow(0);
    const QImage selected = lb->viewport()->grab().toImage();
    EXPECT_NE(InkOfRow(selected, lb->visualItemRect(lb->item(0))), Ink::Red);
}

// The scroll width is the advance of the widest line kept, measured with the list's font, and does
// not shrink when shorter lines follow. The scroll bar maximum adds a margin of 15 and subtracts
// the viewport width: with widest 1200 and viewport 300 it is 915.
TEST_F(PanelTest, ProtocolScrollWidthFollowsTheWidestLine) {
    panel->resize(400, 400);
    panel->pcBT->setCurrentIndex(1);
    panel->show();
    QListWidget* lb = panel->lbProtokoll;
    const QFontMetrics metrics(lb->font());
    const std::string shortLine = "01.02.2024 10:11:12:123: kurz";
    const std::string longLine = shortLine + std::string(200, 'x');
    panel->AddProt(shortLine);
    EXPECT_EQ(panel->ProtokollScrollWidth(),
              metrics.horizontalAdvance(QString::fromStdString(shortLine)));
    panel->AddProt(longLine);
    panel->AddProt(shortLine);
    const int widest = metrics.horizontalAdvance(QString::fromStdString(longLine));
    EXPECT_EQ(panel->ProtokollScrollWidth(), widest);
    support::ProcessQtEvents();
    EXPECT_EQ(lb->horizontalScrollBar()->maximum(), widest + 15 - lb->viewport()->width());

    // ClearProt also resets the width, so the scroll bar maximum drops to 0.
    panel->ClearProt();
    support::ProcessQtEvents();
    EXPECT_EQ(lb->count(), 0);
    EXPECT_EQ(panel->ProtokollScrollWidth(), 0);
    EXPECT_EQ(lb->horizontalScrollBar()->maximum(), 0);
}

TEST_F(PanelTest, ProtocolTextWindowAndDoubleClickWithoutPerson) {
    // CreateProtokollWindow builds the text window for one protocol line; clicking Close hides and
    // accepts it.
    const auto window = TFrmVissimBT::CreateProtokollWindow("eine lange Zeile");
    EXPECT_EQ(window->windowTitle(), "Protokoll");
    EXPECT_EQ(window->size(), QSize(500, 200));
    const auto* text = window->findChild<QPlainTextEdit*>("meText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "eine lange Zeile");
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* close = window->findChild<QPushButton*>("btnClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    EXPECT_TRUE(close->isDefault());
    window->show();
    close->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);

    // Offscreen nobody could close it: the double click opens nothing and changes nothing.
    panel->AddProt("01.02.2024 10:11:12:123: Zeile");
    panel->lbProtokoll->setCurrentRow(0);
    // The double click slot is called directly; afterwards the stay-on-top menu item and window
    // flag are checked as unchanged.
    panel->lbProtokollDblClick();
    EXPECT_TRUE(panel->MiStayOnTop->isChecked());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(PanelTest, SaveProtocolAndSaveDialog) {
    QTemporaryDir dir;
    // Saved files hold each line followed by "\n" in UTF-8; an empty name or a missing directory
    // makes SaveProtokoll return false.
    panel->AddProt("Zeile 1");
    panel->AddProt("01.02.2024 10:11:12:123 WARNUNG: Zeile 2 mit Ümlaut");
    const std::string file = dir.filePath("protokoll.txt").toStdString();
    ASSERT_TRUE(panel->SaveProtokoll(file));
    QFile saved(QString::fromStdString(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()),
              "Zeile 1\n01.02.2024 10:11:12:123 WARNUNG: Zeile 2 mit Ümlaut\n");
    EXPECT_FALSE(panel->SaveProtokoll(""));
    EXPECT_FALSE(panel->SaveProtokoll(dir.filePath("fehlt/protokoll.txt").toStdString()));
    // A protocol file with a second name (a hard link the user keeps elsewhere) is written for
    // both names, not replaced by a new file beside the one.
    const std::string link = dir.filePath("auch.txt").toStdString();
    // ::link gives the file a second name; the next save must write into the existing file so the
    // second name sees "Zeile 3".
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    panel->AddProt("Zeile 3");
    ASSERT_TRUE(panel->SaveProtokoll(file));
    QFile linked(QString::fromStdString(link));
    ASSERT_TRUE(linked.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(linked.readAll()).endsWith("Zeile 3\n"));

    // The save dialog starts on the stored file name, asks before overwriting and adds "txt" when
    // no suffix is typed.
    panel->BTProps().FProtokollFileName = file;
    const auto dialog = panel->CreateSaveDialog();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "txt");
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Textdateien (*.txt)", "Alle Dateien (*.*)"}));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->selectedFiles(), QStringList({QString::fromStdString(file)}));

    // Offscreen nobody can choose: nothing is written, the name stays.
    ::testing::internal::CaptureStderr();
    // Standard error is captured only to keep the test output quiet.
    EXPECT_FALSE(panel->MiSpeichernClick());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(panel->BTProps().FProtokollFileName, file);
}

TEST_F(PanelTest, TheWindowKeepsTheRecentLinesTheSavedProtocolAll) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("lang.txt").toStdString();
    // The window list holds at most the maximum plus ten lines at any moment and at least the last
    // 100, while SaveProtokoll writes all 1000 lines; with 105 shown, the first shown line is
    // number 895.
    panel->SetMaxProtokollLines(100);
    QByteArray expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string line = "01.02.2024 10:11:12:123: Zeile " + std::to_string(i);
        panel->AddProt(line);
        expected += QByteArray::fromStdString(line) + '\n';
        ASSERT_LE(panel->lbProtokoll->count(), 110) << "bounded at any time";
    }
    const int shown = panel->lbProtokoll->count();
    EXPECT_GE(shown, 100);
    EXPECT_EQ(panel->lbProtokoll->item(shown - 1)->text().toStdString(),
              "01.02.2024 10:11:12:123: Zeile 999");
    EXPECT_EQ(panel->lbProtokoll->item(0)->text().toStdString(),
              "01.02.2024 10:11:12:123: Zeile " + std::to_string(1000 - shown));
    ASSERT_TRUE(panel->SaveProtokoll(file));
    QFile saved(QString::fromStdString(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), expected) << "every line, in order";
    saved.close();

    // Saving twice, and after more lines, still gives the whole protocol.
    panel->AddProt("danach");
    ASSERT_TRUE(panel->SaveProtokoll(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), expected + "danach\n");
    saved.close();

    // After ClearProt only the new line is saved, not the earlier protocol.
    panel->ClearProt();
    panel->AddProt("neu");
    ASSERT_TRUE(panel->SaveProtokoll(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "neu\n");
}

// ---- Closing -----------------------------------------------------------------------------------

TEST_F(PanelTest, ClosingDuringTheRunMinimizes) {
    // While no cleanup runs, close is refused and the panel is minimized instead of hidden.
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_FALSE(panel->close());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isMinimized());
}

// After SetIsCleanup(true) close is accepted; with saving checked the protocol is written to the
// stored name, which is kept.
TEST_F(PanelTest, ClosingAtCleanupSavesTheProtocol) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("ende.txt").toStdString();
    panel->MiSaveProtokoll->setChecked(true);
    panel->BTProps().FProtokollFileName = file;
    panel->AddProt("letzte Zeile");
    panel->show();
    panel->SetIsCleanup(true);
    EXPECT_TRUE(panel->close());
    EXPECT_FALSE(panel->isVisible());
    QFile saved(QString::fromStdString(file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "letzte Zeile\n");
    EXPECT_EQ(panel->BTProps().FProtokollFileName, file);
}

TEST_F(PanelTest, FailedSaveAtCleanupIsReportedAndForgetsTheName) {
    // An empty name and a path in a missing directory both fail; the failure is written to
    // standard error with the word "Protokoll" and the stored name is cleared.
    for (const std::string& name : {std::string(), std::string("/nicht/vorhanden/p.txt")}) {
        panel->MiSaveProtokoll->setChecked(true);
        panel->BTProps().FProtokollFileName = name;
        panel->show();
        panel->SetIsCleanup(true);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(panel->close());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Protokoll"), std::string::npos) << err;
        EXPECT_TRUE(panel->BTProps().FProtokollFileName.empty());
    }
    // Unchecked again as in SetUp, for the end of the list.
    panel->MiSaveProtokoll->setChecked(false);
}

// ---- Window style, menu, log level
// ---------------------------------------------------------------

TEST_F(PanelTest, StayOnTopMenuAndFormStyleBracket) {
    // The menu item toggles the window flag and FStayOnTop while the panel stays visible.
    // SetNormalFormStyle and RecoverFormStyle bracket a stretch without the flag and bring back
    // the state from before.
    panel->show();
    auto onTop = [this] { return panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
    ASSERT_TRUE(onTop());
    panel->MiStayOnTop->trigger();
    EXPECT_FALSE(panel->MiStayOnTop->isChecked());
    EXPECT_FALSE(onTop());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->BTProps().FStayOnTop);
    panel->MiStayOnTop->trigger();
    EXPECT_TRUE(onTop());
    EXPECT_TRUE(panel->BTProps().FStayOnTop);

    panel->SetNormalFormStyle();
    EXPECT_FALSE(onTop());
    EXPECT_TRUE(panel->isVisible());
    panel->RecoverFormStyle();
    EXPECT_TRUE(onTop());
    // The bracket restores what was there, also "normal".
    panel->SetStayOnTop(false);
    panel->SetNormalFormStyle();
    panel->RecoverFormStyle();
    EXPECT_FALSE(onTop());
}

TEST_F(PanelTest, MenuItemsReachTheListAndTheSettings) {
    // MiNoShowError toggles the list's ShowError; the other items set the stored settings, and
    // MiVELXServer also sets the list's server exit flag.
    ASSERT_TRUE(list->ShowError());
    panel->MiNoShowError->trigger();
    EXPECT_FALSE(list->ShowError());
    panel->MiNoShowError->trigger();
    EXPECT_TRUE(list->ShowError());

    panel->MiShowError->trigger();
    EXPECT_TRUE(panel->BTProps().FShowError);
    panel->MiVELXServer->trigger();
    EXPECT_TRUE(panel->BTProps().FVELXServer);
    EXPECT_TRUE(list->IsServerExit());
    panel->MiSaveProtokoll->trigger();
    EXPECT_TRUE(panel->BTProps().FSaveProtokoll);
    panel->MiSaveProtokoll->trigger();
    EXPECT_FALSE(panel->BTProps().FSaveProtokoll);
}

TEST_F(PanelTest, LogLevelSelectorSetsTheListsLevel) {
    // Combo positions match the log level values; -1, no selection, gives lltInfo.
    panel->coLogLevel->setCurrentIndex(lltDebug);
    EXPECT_EQ(list->LogLevel(), lltDebug);
    panel->coLogLevel->setCurrentIndex(lltWarning);
    EXPECT_EQ(list->LogLevel(), lltWarning);
    panel->coLogLevel->setCurrentIndex(-1);
    EXPECT_EQ(list->LogLevel(), lltInfo);
}

// ---- Resizing ----------------------------------------------------------------------------------

TEST_F(PanelTest, WishCombosShareTheWidth) {
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Both combos get half of the inner width less 55, rounded to nearest, and coEbene sits 30
    // from the right edge: for a width of 301, (301 - 55) / 2 = 123 at x = 301 - 123 - 30 = 148.
    // Two of the sizes differ by one pixel to try both parities.
    for (const QSize size : {QSize(327, 347), QSize(400, 450), QSize(401, 450), QSize(640, 500)}) {
        panel->resize(size);
        support::ProcessQtEvents();
        const int w = panel->paBT->width();
        const int combo = static_cast<int>(std::nearbyint((w - 55) / 2.0));
        EXPECT_EQ(panel->coKoordiniert->width(), combo) << w;
        EXPECT_EQ(panel->coEbene->width(), combo) << w;
        EXPECT_EQ(panel->coEbene->mapTo(panel->gbWunsch, QPoint()).x(), w - combo - 30) << w;
        EXPECT_LT(panel->coKoordiniert->mapTo(panel->gbWunsch, QPoint()).x() + combo,
                  panel->coEbene->mapTo(panel->gbWunsch, QPoint()).x());
    }
}

// ---- Settings ----------------------------------------------------------------------------------

TEST_F(PanelTest, SettingsRoundTripThroughANewPanel) {
    AddController(1, {{1, "Tag"}, {2, "Nacht"}});
    AddController(2, {{1, "Tag"}});
    panel->MiSaveProtokoll->setChecked(true);
    Select(1);
    panel->coSZPWunsch->setCurrentIndex(2);
    panel->coKoordiniert->setCurrentIndex(1);
    panel->coEbene->setCurrentIndex(0);
    SetModifStates({Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked});
    panel->MiShowError->trigger();
    panel->MiVELXServer->trigger();
    panel->MiStayOnTop->trigger();
    panel->coLogLevel->setCurrentIndex(lltNotice);
    list->SetTimeOut(5000);
    panel->move(40, 50);
    panel->resize(350, 400);
    // Traced from the steps above: version 104; bounds 40,50,350,400; log level position 3
    // (Notice); timeout 5000; then controller position 1, program position 2, coordination 1,
    // level 0 in the tenth to thirteenth fields, and VA 1, IV 0, ÖV 0, since grayed is stored as
    // not checked.
    const std::string settings = panel->GetSettings();
    EXPECT_EQ(settings, "104;40,50,350,400;3;5000;0;1;1;;1;1;2;1;0;1;0;0");

    // A new list and panel read the string back; the controllers are added first so the positions
    // refer to existing entries, and writing the settings again must give the same string.
    list = std::make_unique<TVissimSCList>(&PanelWindows());
    panel = TFrmVissimBT::Of(*list);
    panel->MiSaveProtokoll->setChecked(false);
    AddController(1, {{1, "Tag"}, {2, "Nacht"}});
    AddController(2, {{1, "Tag"}});
    panel->SetSettings(settings);
    EXPECT_EQ(panel->pos(), QPoint(40, 50));
    EXPECT_EQ(panel->size(), QSize(350, 400));
    EXPECT_EQ(panel->coLogLevel->currentIndex(), lltNotice);
    EXPECT_EQ(list->LogLevel(), lltNotice);
    EXPECT_EQ(list->TimeOut(), 5000);
    EXPECT_FALSE(panel->MiStayOnTop->isChecked());
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->MiShowError->isChecked());
    EXPECT_TRUE(panel->MiSaveProtokoll->isChecked());
    EXPECT_TRUE(panel->MiVELXServer->isChecked());
    EXPECT_EQ(panel->BT_SC_No(), 1u);
    EXPECT_EQ(Entries(panel->coSZPWunsch), QStringList({"Off", "Tag", "Nacht"}));
    EXPECT_EQ(panel->coSZPWunsch->currentText(), "Nacht");
    EXPECT_EQ(panel->coKoordiniert->currentIndex(), 1);
    EXPECT_EQ(panel->coEbene->currentIndex(), 0);
    // Grayed is stored as "not checked".
    EXPECT_EQ(ModifStates(),
              (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Unchecked}));
    EXPECT_EQ(panel->GetSettings(), settings);
    panel->MiSaveProtokoll->setChecked(false);
}

TEST_F(PanelTest, SettingsSelectAControllerAddedAfterThemAndSetTheLogLevel) {
    // Controller selection 2: the second controller's entry, which does not exist yet when the
    // first controller's files are read; the core applies the settings again after the last one.
    const std::string settings = "104;;3;60000;0;0;0;;0;2;-1;0;1;0;0;0";
    // With only controller 7 the position 2 does not exist yet; after controller 3 is added,
    // applying again selects it, so coSC keeps the order of adding: "Alle", 7, 3.
    AddController(7);
    panel->SetSettings(settings);
    AddController(3);
    panel->SetSettings(settings);
    EXPECT_EQ(panel->coSC->currentIndex(), 2);
    EXPECT_EQ(panel->BT_SC_No(), 3u);
    EXPECT_EQ(list->LogLevel(), lltNotice) << "log level 3 from the settings";
    // The selection made afterwards is what GetSettings stores, read back through TBTProps.
    panel->coSC->setCurrentIndex(1);
    TBTProps props;
    props.SetSettings(panel->GetSettings());
    EXPECT_EQ(props.FVersion, 104);
    EXPECT_EQ(props.FIxSC, 1) << "the selection at the end is saved";
    EXPECT_EQ(props.FIxLogLevel, 3);
}

TEST_F(PanelTest, PositionsOutsideTheListsClearTheSelection) {
    AddController(1, {{1, "Tag"}});
    // Positions beyond the lists (program 9, coordination 5) and -1 for the level clear those
    // combos, while position 1 selects controller 1.
    panel->SetSettings("104;;4;60000;1;0;0;;0;1;9;5;-1;0;0;0");
    EXPECT_EQ(panel->coSC->currentText(), "1");
    EXPECT_EQ(panel->coSZPWunsch->currentIndex(), -1);
    EXPECT_EQ(panel->coKoordiniert->currentIndex(), -1);
    EXPECT_EQ(panel->coEbene->currentIndex(), -1);
    // An unknown controller position falls back to "Alle".
    panel->SetSettings("104;;4;60000;1;0;0;;0;7;0;0;1;0;0;0");
    EXPECT_EQ(panel->coSC->currentIndex(), 0);
    EXPECT_EQ(panel->BT_SC_No(), 0u);
}

// Bounds are fitted into the primary screen's available geometry. In the second case x = right -
// 100 with width 400 would reach right + 299, so x becomes right - 399 and the last column lies on
// the area's right edge; y with height 380 likewise.
TEST_F(PanelTest, StoredBoundsAreFittedIntoTheWorkArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GT(area.width(), 500);
    // Settings in which only the bounds field varies; the other fields stay the same for every
    // case.
    auto settingsWith = [](const QString& AFormPos) {
        return "104;" + AFormPos.toStdString() + ";4;60000;1;0;0;;0;0;-1;0;1;0;0;0";
    };
    struct {
        QString formPos;
        QRect expected;
    } cases[] = {
        // Larger than the work area: shrunk to it.
        {"0,0,5000,5000", area},
        // Off the right and bottom edges: moved back inside.
        {QString("%1,%2,400,380").arg(area.right() - 100).arg(area.bottom() - 10),
         QRect(area.right() - 399, area.bottom() - 379, 400, 380)},
        // Above and left of it.
        {QString("%1,%2,400,380").arg(area.left() - 50).arg(area.top() - 60),
         QRect(area.left(), area.top(), 400, 380)},
        // Missing and malformed parts keep the current bounds.
        {"100,120", QRect(100, 120, 400, 380)},
        {"x,y,abc", QRect(100, 120, 400, 380)},
        // Smaller than the minimum size: the window keeps its minimum.
        {"10,20,100,100", QRect(10, 20, 327, 347)},
    };
    for (const auto& c : cases) {
        panel->SetSettings(settingsWith(c.formPos));
        EXPECT_EQ(QRect(panel->pos(), panel->size()), c.expected) << c.formPos.toStdString();
    }
}

} // namespace

namespace {

// The core reaches the error dialog through the panel's windows: its two buttons, the check box
// and the details arrive as the core expects them.
TEST(PanelWindowsTest, TheErrorDialogAnswersTheCore) {
    // button is what the hook answers with, toggle whether it ticks the check box; answer and
    // showErrorOut are what the core receives.
    struct Case {
        int button;
        bool toggle;
        TErrorAnswer answer;
        bool showErrorOut;
    };
    for (const Case c : {Case{TDlgMessage::mrOk, false, TErrorAnswer::Continue, true},
                         Case{TDlgMessage::mrOk, true, TErrorAnswer::Continue, false},
                         Case{TDlgMessage::mrCancel, false, TErrorAnswer::Stop, true}}) {
        SCOPED_TRACE(std::to_string(c.button) + (c.toggle ? " toggled" : ""));
        std::string shown, details;
        // The hook reads the filled-in message and details and answers with c.button; it is
        // cleared after each call.
        TDlgMessage::SetAnswerHook([&](TDlgMessage& dialog) {
            shown = dialog.laMessage->text().toStdString();
            details = dialog.meDetails->toPlainText().toStdString();
            if (c.toggle) dialog.cbNoShowError->setChecked(true);
            return c.button;
        });
        bool showError = true;
        // mrOk gives Continue and mrCancel Stop; ticking the check box turns showError false, and
        // the detail lines arrive joined by "\n".
        const TErrorAnswer answer =
            PanelWindows().ShowError("Verbindung verloren", showError, {"Zeile 1", "Zeile 2"});
        TDlgMessage::SetAnswerHook(nullptr);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(showError, c.showErrorOut);
        EXPECT_EQ(shown, "Verbindung verloren");
        EXPECT_EQ(details, "Zeile 1\nZeile 2");
    }
}

} // namespace
