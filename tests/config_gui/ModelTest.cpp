// The controller records and their signal group lists: numbering, renumbering, copies, the
// configuration file, and the groups the VELX server knows.
#include "DlgTestSupport.h"

#include "config_gui/SignalControl.h"
#include "config_gui/SignalGroup.h"
#include "server_client/StgMavoDM.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dlgtest::ModalAnswers;
using dlgtest::Snapshot;

// A group as a test describes it: current and original number, and whether it is new.
struct G {
    uint32_t nr;
    uint32_t orig;
    bool isNew = false;
};

// Builds a list of groups with exactly these numbers and flags.
void Fill(TSignalGroupList& AList, const std::vector<G>& AGroups) {
    for (const G& g : AGroups) {
        TSignalGroup* group = AList.Add(std::make_unique<TSignalGroup>(&AList, g.orig, g.isNew));
        group->SetEditModus(true);
        group->SetNr(g.nr);
        group->SetEditModus(false);
    }
}

std::vector<uint32_t> Numbers(const TSignalGroupList& AList) {
    std::vector<uint32_t> numbers;
    for (int i = 0; i < AList.Count(); ++i)
        numbers.push_back(AList.GetSignalGroup(i)->Nr());
    return numbers;
}

TEST(SignalGroupList, AddObj) {
    struct Case {
        const char* name;
        std::vector<G> groups;
        uint32_t number;
        uint32_t expectedNr;
        bool expectedNew;
        int expectedCount;
    };
    const Case cases[] = {
        {"0 on an empty list", {}, 0, 1, true, 1},
        {"0 counts original numbers too", {{2, 2}, {5, 9}}, 0, 10, true, 3},
        {"0 counts current numbers", {{12, 3}}, 0, 13, true, 2},
        {"a present number", {{3, 3}, {4, 4}}, 4, 4, false, 2},
        {"a present number of a new group", {{7, 7, true}}, 7, 7, true, 1},
        {"a number not present", {{3, 3}}, 8, 8, false, 2},
        {"an original number is no current one", {{5, 9}}, 9, 9, false, 2},
    };
    for (const Case& c : cases) {
        TSignalGroupList list;
        Fill(list, c.groups);
        const TSignalGroup* group = list.AddObj(c.number);
        ASSERT_NE(group, nullptr) << c.name;
        EXPECT_EQ(group->Nr(), c.expectedNr) << c.name;
        EXPECT_EQ(group->IsNew(), c.expectedNew) << c.name;
        EXPECT_EQ(list.Count(), c.expectedCount) << c.name;
        EXPECT_EQ(group->Owner(), &list) << c.name;
    }
}

TEST(SignalGroupList, ANewGroupHasDefaultTimesAndNoName) {
    TSignalGroupList list;
    const TSignalGroup* g = list.AddObj(0);
    EXPECT_EQ(g->Name(), "");
    EXPECT_EQ(std::vector<uint32_t>({g->Amber(), g->RedAmber(), g->MinRed(), g->Green(),
                                     g->MinGreen(), g->RedClearance()}),
              std::vector<uint32_t>({3, 0, 0, 0, 5, 2}));
    EXPECT_EQ(g->OrigNr(), g->Nr());
    EXPECT_FALSE(g->EditModus());
}

TEST(SignalGroupList, CheckSG_No) {
    struct Case {
        const char* name;
        std::vector<G> groups;
        uint32_t orig;
        uint32_t wanted;
        bool expected;
    };
    const Case cases[] = {
        {"another group has the number", {{3, 3}, {7, 5}}, 3, 7, false},
        {"the group itself has the number", {{7, 3}, {4, 4}}, 3, 7, true},
        {"nobody has the number", {{3, 3}, {4, 4}}, 3, 9, true},
        {"an original number alone does not block", {{8, 7}, {3, 3}}, 3, 7, true},
    };
    for (const Case& c : cases) {
        TSignalGroupList list;
        Fill(list, c.groups);
        EXPECT_EQ(list.CheckSG_No(c.orig, c.wanted), c.expected) << c.name;
    }
}

TEST(SignalGroupList, LookUpsByNumberOriginalNumberAndNewPosition) {
    TSignalGroupList list;
    Fill(list, {{1, 1}, {10, 10, true}, {2, 2}, {11, 11, true}, {12, 10}});
    EXPECT_EQ(list.IndexBySG_No(2), 2);
    EXPECT_EQ(list.IndexBySG_No(99), -1);
    EXPECT_EQ(list.SignalGroupBySG_No(99), nullptr);
    // A new group with original number 10 is skipped when only old groups count.
    EXPECT_EQ(list.IndexByOrigSG_No(10, true), 4);
    EXPECT_EQ(list.IndexByOrigSG_No(10, false), 1);
    EXPECT_EQ(list.SignalGroupByOrigSG_No(11, true), nullptr);
    EXPECT_EQ(list.NewSignalGroupByIx(0)->Nr(), 10u);
    EXPECT_EQ(list.NewSignalGroupByIx(1)->Nr(), 11u);
    EXPECT_EQ(list.NewSignalGroupByIx(2), nullptr);
    EXPECT_EQ(list.NewSignalGroupByIx(-1), nullptr);
    EXPECT_EQ(list.GetNewSGCount(), 2u);
    EXPECT_EQ(list.GetMaxSG_No(), 12u);
    EXPECT_EQ(TSignalGroupList().GetMaxSG_No(), 0u);
    EXPECT_EQ(list.GetSignalGroup(5), nullptr);
    EXPECT_EQ(list.GetSignalGroup(-1), nullptr);
    list.SetSignalGroup(7, std::make_unique<TSignalGroup>(&list, 3, false));
    EXPECT_EQ(list.Count(), 5);
}

TEST(SignalGroup, WritingTheNumberKeepsTheOriginalOnlyInEditMode) {
    TSignalGroup editing(nullptr, 4, false);
    editing.SetEditModus(true);
    editing.SetNr(8);
    EXPECT_EQ(editing.Nr(), 8u);
    EXPECT_EQ(editing.OrigNr(), 4u);
    editing.Revert();
    EXPECT_EQ(editing.Nr(), 4u);
    editing.SetNr(9);
    editing.Commit();
    EXPECT_EQ(editing.OrigNr(), 9u);

    TSignalGroup plain(nullptr, 4, false);
    plain.SetNr(8);
    EXPECT_EQ(plain.Nr(), 8u);
    EXPECT_EQ(plain.OrigNr(), 8u);
}

TEST(SignalGroup, AssignCopiesEverythingButTheOwnerAndSetDefaultKeepsNumbers) {
    TSignalGroupList a, b;
    TSignalGroup* source = a.AddObj(0);
    source->SetEditModus(true);
    source->SetNr(6);
    source->SetName("K6");
    source->SetAmber(4);
    source->SetRedAmber(1);
    source->SetMinRed(7);
    source->SetGreen(20);
    source->SetMinGreen(6);
    source->SetRedClearance(3);
    TSignalGroup* copy = b.AddObj(2);
    copy->Assign(source);
    const auto state = Snapshot(b);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0], Snapshot(a)[0]);
    EXPECT_EQ(copy->Owner(), &b);
    copy->Assign(nullptr);
    EXPECT_EQ(Snapshot(b)[0], Snapshot(a)[0]);

    copy->SetDefault();
    EXPECT_EQ(Snapshot(b)[0], dlgtest::GroupState(6, 1, true, true, "", 3, 0, 0, 0, 5, 2));
}

// What the simulator announces is its own group under that number; a renumbering is reported
// once, under the number the simulator knew, and a number it did not know finds the group that
// took it.
TEST(SignalGroupList, AnnouncingAndReporting) {
    TSignalGroupList list;
    Fill(list, {{1, 1}, {2, 2}, {7, 3, true}});
    EXPECT_EQ(list.Announce(7), list.GetSignalGroup(2));
    EXPECT_FALSE(list.GetSignalGroup(2)->IsNew());
    EXPECT_EQ(list.GetSignalGroup(2)->OrigNr(), 7u) << "a new group takes the announced number";
    EXPECT_EQ(list.Announce(9)->OrigNr(), 9u);
    EXPECT_EQ(list.Count(), 4);

    list.BeginExchange();
    list.GetSignalGroup(1)->SetEditModus(true);
    list.GetSignalGroup(1)->SetNr(5); // 2 -> 5
    list.GetSignalGroup(0)->SetEditModus(true);
    list.GetSignalGroup(0)->SetNr(2); // 1 -> 2
    EXPECT_EQ(list.ReportSG_No(1), 2u);
    EXPECT_TRUE(list.GetSignalGroup(0)->Reported());
    EXPECT_EQ(list.GetSignalGroup(0)->OrigNr(), 2u);
    EXPECT_EQ(list.ReportSG_No(2), 5u) << "not the group that took 2 a moment ago";
    EXPECT_EQ(list.ReportSG_No(2), 0u) << "answered once";
    EXPECT_EQ(list.ReportSG_No(5), 5u) << "5 was no number of the simulator";
    EXPECT_EQ(list.ReportSG_No(7), 7u);
    EXPECT_FALSE(list.GetSignalGroup(2)->Reported()) << "an unchanged group may be asked again";
    EXPECT_EQ(list.ReportSG_No(7), 7u);

    // A copy keeps the marks; announcing a group clears its mark, a new exchange all of them.
    TSignalGroupList copy;
    copy.Assign(&list);
    EXPECT_TRUE(copy.GetSignalGroup(1)->Reported());
    list.Announce(5);
    EXPECT_FALSE(list.GetSignalGroup(1)->Reported());
    EXPECT_EQ(list.ReportSG_No(5), 5u);
    list.BeginExchange();
    EXPECT_FALSE(list.GetSignalGroup(0)->Reported());
    EXPECT_EQ(list.ReportSG_No(2), 2u);
}

TEST(SignalGroupList, NumbersTheSimulatorCannotHold) {
    TSignalGroupList list;
    EXPECT_THROW(list.AddObj(2147483648u), std::out_of_range);
    EXPECT_THROW(list.Announce(0), std::out_of_range);
    EXPECT_TRUE(list.HasFreeSG_No());
    list.AddObj(2147483647u);
    EXPECT_FALSE(list.HasFreeSG_No());
    EXPECT_THROW(list.AddObj(0), std::out_of_range);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(TSignalGroup::CheckedSG_No(2147483647), 2147483647u);
    EXPECT_THROW(TSignalGroup::CheckedSG_No(-1), std::out_of_range);
}

TEST(SignalGroupList, AssignMakesAnIndependentCopyAndALaterDuplicateWins) {
    TSignalGroupList source;
    Fill(source, {{1, 1}, {4, 2}, {9, 9, true}});
    source.GetSignalGroup(0)->SetName("erste");
    TSignalGroup* duplicate = source.Add(std::make_unique<TSignalGroup>(&source, 1, false));
    duplicate->SetName("zweite");
    TSignalGroupList copy;
    Fill(copy, {{30, 30}});
    copy.Assign(&source);
    EXPECT_EQ(Numbers(copy), std::vector<uint32_t>({1, 4, 9}));
    EXPECT_EQ(copy.GetSignalGroup(0)->Name(), "zweite");
    EXPECT_EQ(copy.GetSignalGroup(1)->OrigNr(), 2u);
    EXPECT_TRUE(copy.GetSignalGroup(2)->IsNew());
    source.GetSignalGroup(1)->SetNr(5);
    EXPECT_EQ(copy.GetSignalGroup(1)->Nr(), 4u);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 3);
}

TEST(SignalControl, DefaultsAndTheConfigurationFilePath) {
    TSignalControlList list;
    TSignalControl* sc = list.AddObj(101);
    EXPECT_EQ(list.AddObj(101), sc);
    TSignalControl* second = list.AddObj(102);
    EXPECT_EQ(second, list.GetSignalControl(1));
    EXPECT_EQ(list.IndexBySC_No(102), 1);
    EXPECT_EQ(list.SignalControlBySC_No(5), nullptr);
    EXPECT_EQ(list.GetSignalControl(2), nullptr);
    EXPECT_EQ(sc->Owner(), &list);
    EXPECT_EQ(sc->ZNr(), 1);
    EXPECT_EQ(sc->FNr(), 0);
    EXPECT_EQ(sc->VELXServerIP(), "localhost");
    EXPECT_EQ(sc->VELXServerPort(), 9081);
    EXPECT_EQ(sc->VELXServerMode(), osmFile);
    EXPECT_FALSE(sc->Zentrale());

    struct Case {
        const char* path;
        const char* dataFile;
        const char* expected;
        const char* expectedDir;
    };
    const Case cases[] = {
        {"", "k.xml", "k.xml", ""},
        {"/daten/netz", "k.xml", "/daten/netz/k.xml", "/daten/netz/"},
        {"/daten/netz/", "k.xml", "/daten/netz/k.xml", "/daten/netz/"},
        {"  /daten/netz \t", "k.xml", "/daten/netz/k.xml", "/daten/netz/"},
        {"/daten", "", "/daten/Netz.inp.VELX", "/daten/"},
    };
    sc->SetInputFile("Netz.inp");
    for (const Case& c : cases) {
        sc->SetInputPath(c.path);
        sc->SetDataFile1(c.dataFile);
        EXPECT_EQ(sc->GetFullDataFile1(), c.expected) << c.path << "|" << c.dataFile;
        EXPECT_EQ(sc->DataDirectory(), c.expectedDir) << c.path << "|" << c.dataFile;
    }
}

TEST(SignalControl, EditModeRevertAndCommit) {
    TSignalControlList list;
    TSignalControl* sc = list.AddObj(1);
    sc->Sgrs().AddObj(1);
    sc->Sgrs().AddObj(2);
    sc->SaveOriSgrs();
    sc->SetEditModus(true);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(sc->Sgrs().GetSignalGroup(i)->EditModus());
    const auto opening = Snapshot(sc->OriSgrs());

    sc->Sgrs().GetSignalGroup(1)->SetNr(7);
    sc->Sgrs().GetSignalGroup(0)->SetName("geändert");
    sc->Sgrs().AddObj(0);
    sc->Sgrs().Delete(0);
    sc->RevertSignalGroups();
    EXPECT_EQ(Snapshot(sc->Sgrs()), opening);

    sc->SetEditModus(true);
    sc->Sgrs().GetSignalGroup(1)->SetNr(7);
    sc->CommitSignalGroups();
    EXPECT_EQ(sc->Sgrs().GetSignalGroup(1)->OrigNr(), 7u);
    EXPECT_EQ(Snapshot(sc->OriSgrs()), Snapshot(sc->Sgrs()));
}

TEST(SignalControl, ConfigurationFileRoundTrip) {
    testutil::TempDir dir("dlg-config");
    TSignalControlList list;
    TSignalControl* sc = list.AddObj(101);
    sc->SetInputPath(dir.Path());
    sc->SetDataFile1("k101.xml");
    sc->SetZNr(4);
    sc->SetFNr(101);
    sc->SetRelKnoten(2);
    sc->SetVELXServerIP("velx.example");
    sc->SetVELXServerPort(9100);
    sc->SetJavaMaxHeapSize(512);
    sc->SetVELXServer("java -jar /opt/velx/Zolquin.jar");
    sc->SetVELXServerMode(osmWebservice);
    sc->SetZentrale(true);
    sc->SetZentraleZNr(4);
    sc->SetZentraleFNr(0);
    sc->SetBTSettings("104;1,2,3,4;3;60000;1;0;1;p.txt;0;0;-1;0;1;0;0;0");
    // Another controller of the same file first: the file's global settings are the last
    // writer's.
    TSignalControl* other = list.AddObj(7);
    other->SetInputPath(dir.Path());
    other->SetDataFile1("k101.xml");
    ASSERT_EQ(other->WriteConfigurationFile(), 1);
    ASSERT_EQ(sc->WriteConfigurationFile(), 1);

    TSignalControlList fresh;
    TSignalControl* read = fresh.AddObj(101);
    read->SetInputPath(dir.Path());
    read->SetDataFile1("k101.xml");
    ASSERT_EQ(read->ReadConfigurationFile(), 1);
    EXPECT_EQ(read->ZNr(), 4);
    EXPECT_EQ(read->FNr(), 101);
    EXPECT_EQ(read->RelKnoten(), 2);
    EXPECT_EQ(read->VELXServerIP(), "velx.example");
    EXPECT_EQ(read->VELXServerPort(), 9100);
    EXPECT_EQ(read->JavaMaxHeapSize(), 512);
    EXPECT_EQ(read->VELXServer(), "java -jar /opt/velx/Zolquin.jar");
    EXPECT_EQ(read->VELXServerMode(), osmWebservice);
    EXPECT_TRUE(read->Zentrale());
    EXPECT_EQ(read->ZentraleZNr(), 4);
    EXPECT_EQ(read->BTSettings(), "104;1,2,3,4;3;60000;1;0;1;p.txt;0;0;-1;0;1;0;0;0");

    // A file that cannot be loaded leaves the record as it was.
    dir.Write("k101.xml", "<MavoConfig><SignalControl>");
    EXPECT_EQ(read->ReadConfigurationFile(), 0);
    EXPECT_EQ(read->ZNr(), 4);
    EXPECT_EQ(read->VELXServerIP(), "velx.example");
}

// ---- The server's signal groups ----------------------------------------------------------------

class ServerGroups : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_.StartWithSupply("dlg-model", dlgtest::Supply()); }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(server_.Check());
        sc_ = list_.AddObj(101);
        sc_->SetZNr(7);
        sc_->SetFNr(1);
        sc_->SetVELXServerIP(dlgtest::kHost);
        sc_->SetVELXServerPort(server_.Port());
        // Nothing is started where no server answers.
        sc_->SetVELXServer("/nonexistent/velx-server");
        sc_->SetInputPath(server_.DataDir());
        sc_->SetDataFile1("k101.xml");
    }
    void Unreachable() { sc_->SetVELXServerPort(velxtest::FreePort()); }

    static velxtest::SharedServer server_;
    TSignalControlList list_;
    TSignalControl* sc_ = nullptr;
};
velxtest::SharedServer ServerGroups::server_;

TEST_F(ServerGroups, TakenInTheReverseOrderOfTheServersListAsNewGroups) {
    TSignalGroupList groups;
    Fill(groups, {{8, 8}});
    ASSERT_EQ(sc_->GetSignalGroupsFromMavo(&groups), 3);
    EXPECT_EQ(Numbers(groups), std::vector<uint32_t>({2, 1, 3}));
    EXPECT_EQ(groups.GetSignalGroup(1)->Name(), "K1 & Rad");
    EXPECT_EQ(groups.GetSignalGroup(0)->Name(), "K2 Süd");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(groups.GetSignalGroup(i)->IsNew());
        EXPECT_EQ(groups.GetSignalGroup(i)->MinGreen(), 5u);
    }
    EXPECT_EQ(sc_->GetSignalGroupsFromMavo(nullptr), -1);

    Unreachable();
    EXPECT_EQ(sc_->GetSignalGroupsFromMavo(&groups), -1);
    EXPECT_EQ(Numbers(groups), std::vector<uint32_t>({2, 1, 3}));
}

TEST_F(ServerGroups, CheckSgrsAsksOnlyWhenTheGroupsDiffer) {
    struct Case {
        const char* name;
        std::vector<uint32_t> groups;
        bool unreachable;
        int answer; // 0: no question expected
        bool expected;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"same groups in another order", {1, 2, 3}, false, 0, true, {1, 2, 3}},
        {"one missing, Ja", {1, 2}, false, QMessageBox::Yes, true, {2, 1, 3}},
        {"one missing, Nein", {1, 2}, false, QMessageBox::No, false, {1, 2}},
        {"another number, Ja", {1, 2, 4}, false, QMessageBox::Yes, true, {2, 1, 3}},
        {"server unreachable", {1, 2}, true, 0, true, {1, 2}},
    };
    for (const Case& c : cases) {
        SetUp();
        sc_->Sgrs().Clear();
        for (uint32_t no : c.groups)
            sc_->Sgrs().AddObj(no);
        if (c.unreachable) Unreachable();
        ModalAnswers answers;
        answers.box = [&](QMessageBox&) { return c.answer; };
        EXPECT_EQ(sc_->CheckSgrs(), c.expected) << c.name;
        EXPECT_EQ(Numbers(sc_->Sgrs()), c.after) << c.name;
        EXPECT_EQ(answers.boxTexts.size(), c.answer ? 1u : 0u) << c.name;
        if (!answers.boxTexts.empty()) {
            EXPECT_EQ(answers.boxTexts[0].toStdString(),
                      "Die Signalgruppen aus MAVO+ und VISSIM unterscheiden sich.\r\n"
                      "Möchten Sie neu initialisieren?")
                << c.name;
        }
        if (c.answer == QMessageBox::Yes) {
            EXPECT_EQ(sc_->Sgrs().GetNewSGCount(), 3u) << c.name;
        }
    }
}

TEST_F(ServerGroups, WithoutAPersonTheQuestionIsAnsweredNein) {
    sc_->Sgrs().AddObj(1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sc_->CheckSgrs());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Möchten Sie neu initialisieren?"), std::string::npos) << err;
    EXPECT_EQ(Numbers(sc_->Sgrs()), std::vector<uint32_t>({1}));
}

} // namespace
