// The controller records and their signal group lists: numbering, renumbering, copies, the
// configuration file, and how the groups stand against the server's. No windows: the records
// are built and run without Qt.
#include "GroupTestSupport.h"

#include "config_gui/SignalControl.h"
#include "config_gui/SignalGroup.h"
#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dlgtest::Fill;
using dlgtest::G;
using dlgtest::Numbers;
using dlgtest::Snapshot;

// Each case fills a list, calls AddObj and checks the group it returns. Number 0 asks for a fresh
// group one above the highest current or original number, flagged new: with groups 2/2 and 5/9 the
// highest is the original 9, so the new group is 10. A non-zero number already held as a current
// number returns that group and adds nothing, keeping its new flag. Any other non-zero number adds
// a group that is not new, even when it equals some group's original number.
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
        // The list is the owner both of groups AddObj adds and of groups Fill put there before.
        EXPECT_EQ(group->Owner(), &list) << c.name;
    }
}

TEST(SignalGroupList, ANewGroupHasDefaultTimesAndNoName) {
    TSignalGroupList list;
    const TSignalGroup* g = list.AddObj(0);
    EXPECT_EQ(g->Name(), "");
    // A fresh group gets amber 3, red-amber, minimum red and green 0, minimum green 5 and red
    // clearance 2, no name, its own number as original number and edit mode off.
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
    // CheckSG_No(orig, wanted) is true when wanted is free or is already the current number of the
    // group whose original number is orig. Only current numbers block: in the first case 7 is the
    // current number of group 7/5, so group 3 may not take it; in the last, 7 is only the original
    // number of group 8/7, so group 3 may.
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
    // Positions 0 to 4 hold 1/1, new 10/10, 2/2, new 11/11 and 12/10.
    Fill(list, {{1, 1}, {10, 10, true}, {2, 2}, {11, 11, true}, {12, 10}});
    EXPECT_EQ(list.IndexBySG_No(2), 2);
    EXPECT_EQ(list.IndexBySG_No(99), -1);
    EXPECT_EQ(list.SignalGroupBySG_No(99), nullptr);
    // A new group with original number 10 is skipped when only old groups count.
    EXPECT_EQ(list.IndexByOrigSG_No(10, true), 4);
    // Counting new groups too, the first group with original 10 is the new one at position 1.
    EXPECT_EQ(list.IndexByOrigSG_No(10, false), 1);
    // The only group with original 11 is new, so a search among old groups alone finds nothing.
    EXPECT_EQ(list.SignalGroupByOrigSG_No(11, true), nullptr);
    // NewSignalGroupByIx counts among new groups alone, in list order: 0 is 10 and 1 is 11, while
    // 2 and -1 lie outside the two new groups and give null.
    EXPECT_EQ(list.NewSignalGroupByIx(0)->Nr(), 10u);
    EXPECT_EQ(list.NewSignalGroupByIx(1)->Nr(), 11u);
    EXPECT_EQ(list.NewSignalGroupByIx(2), nullptr);
    EXPECT_EQ(list.NewSignalGroupByIx(-1), nullptr);
    EXPECT_EQ(list.GetNewSGCount(), 2u);
    // The highest number is the current 12 of the last group; an empty list gives 0.
    EXPECT_EQ(list.GetMaxSG_No(), 12u);
    EXPECT_EQ(TSignalGroupList().GetMaxSG_No(), 0u);
    EXPECT_EQ(list.GetSignalGroup(5), nullptr);
    EXPECT_EQ(list.GetSignalGroup(-1), nullptr);
    // Writing to position 7 of a five-group list adds nothing.
    list.SetSignalGroup(7, std::make_unique<TSignalGroup>(&list, 3, false));
    EXPECT_EQ(list.Count(), 5);
}

TEST(SignalGroup, WritingTheNumberKeepsTheOriginalOnlyInEditMode) {
    // In edit mode SetNr changes only the current number: 4 becomes 8 with original 4, Revert
    // brings back 4, and Commit after SetNr(9) moves the original to 9. Outside edit mode the same
    // call moves both numbers.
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
    // Assign copies numbers, new flag, edit mode, name and all times from the group in list a,
    // while the copy keeps list b as its owner; a null source changes nothing.
    copy->Assign(source);
    const auto state = Snapshot(b);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0], Snapshot(a)[0]);
    EXPECT_EQ(copy->Owner(), &b);
    copy->Assign(nullptr);
    EXPECT_EQ(Snapshot(b)[0], Snapshot(a)[0]);

    // SetDefault restores name and times to a fresh group's values but keeps current number 6 and
    // original 1 (AddObj(0) on the empty list gave 1, then the number changed in edit mode), as
    // well as the new flag and edit mode.
    copy->SetDefault();
    EXPECT_EQ(Snapshot(b)[0], dlgtest::GroupState(6, 1, true, true, "", 3, 0, 0, 0, 5, 2));
}

// What the simulator announces is its own group under that number; a renumbering is reported
// once, under the number the simulator knew, and a number it did not know finds the group that
// took it.
TEST(SignalGroupList, AnnouncingAndReporting) {
    TSignalGroupList list;
    // Positions 0 to 2 hold 1/1, 2/2 and the new group 7 whose original number is 3.
    Fill(list, {{1, 1}, {2, 2}, {7, 3, true}});
    // Announce finds the group by its current number, clears its new flag and makes the announced
    // number its original one.
    EXPECT_EQ(list.Announce(7), list.GetSignalGroup(2));
    EXPECT_FALSE(list.GetSignalGroup(2)->IsNew());
    EXPECT_EQ(list.GetSignalGroup(2)->OrigNr(), 7u) << "a new group takes the announced number";
    // An unknown number adds a fourth group with 9 as its original number.
    EXPECT_EQ(list.Announce(9)->OrigNr(), 9u);
    EXPECT_EQ(list.Count(), 4);

    // BeginExchange opens a round of reports; after the two renumberings position 0 is 2 (original
    // 1) and position 1 is 5 (original 2).
    list.BeginExchange();
    list.GetSignalGroup(1)->SetEditModus(true);
    list.GetSignalGroup(1)->SetNr(5); // 2 -> 5
    list.GetSignalGroup(0)->SetEditModus(true);
    list.GetSignalGroup(0)->SetNr(2); // 1 -> 2
    // Asked for 1, the group with original 1 answers with its current 2. It is then marked
    // reported and takes 2 as its original, so it is skipped by the next question for 2.
    EXPECT_EQ(list.ReportSG_No(1), 2u);
    EXPECT_TRUE(list.GetSignalGroup(0)->Reported());
    EXPECT_EQ(list.GetSignalGroup(0)->OrigNr(), 2u);
    EXPECT_EQ(list.ReportSG_No(2), 5u) << "not the group that took 2 a moment ago";
    // A second question for 2 finds only reported groups and gets 0.
    EXPECT_EQ(list.ReportSG_No(2), 0u) << "answered once";
    // No unreported group has original 5, so the group whose current number is 5 answers.
    EXPECT_EQ(list.ReportSG_No(5), 5u) << "5 was no number of the simulator";
    EXPECT_EQ(list.ReportSG_No(7), 7u);
    // Group 7 kept its number, so answering leaves it unmarked and it answers 7 again.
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
    // After the new round, position 0, now 2/2, answers 2 again.
    EXPECT_EQ(list.ReportSG_No(2), 2u);
}

TEST(SignalGroupList, NumbersTheSimulatorCannotHold) {
    TSignalGroupList list;
    // Numbers above 2147483647, the largest signed 32-bit value, throw out_of_range, and Announce
    // rejects 0.
    EXPECT_THROW(list.AddObj(2147483648u), std::out_of_range);
    EXPECT_THROW(list.Announce(0), std::out_of_range);
    EXPECT_TRUE(list.HasFreeSG_No());
    list.AddObj(2147483647u);
    // With 2147483647 present, the next number AddObj(0) would pick lies past the limit, so no
    // number is free and the call throws without adding a group.
    EXPECT_FALSE(list.HasFreeSG_No());
    EXPECT_THROW(list.AddObj(0), std::out_of_range);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(TSignalGroup::CheckedSG_No(2147483647), 2147483647u);
    // CheckedSG_No accepts the limit itself and rejects -1.
    EXPECT_THROW(TSignalGroup::CheckedSG_No(-1), std::out_of_range);
}

TEST(SignalGroupList, AssignMakesAnIndependentCopyAndALaterDuplicateWins) {
    TSignalGroupList source;
    Fill(source, {{1, 1}, {4, 2}, {9, 9, true}});
    source.GetSignalGroup(0)->SetName("erste");
    // The source now has two groups numbered 1: "erste" at position 0 and "zweite" added last at
    // position 3.
    TSignalGroup* duplicate = source.Add(std::make_unique<TSignalGroup>(&source, 1, false));
    duplicate->SetName("zweite");
    TSignalGroupList copy;
    Fill(copy, {{30, 30}});
    copy.Assign(&source);
    // The copy drops its own group 30 and keeps one group per number, in order of first
    // appearance, with the contents of the later duplicate: position 0 has the name "zweite".
    EXPECT_EQ(Numbers(copy), std::vector<uint32_t>({1, 4, 9}));
    EXPECT_EQ(copy.GetSignalGroup(0)->Name(), "zweite");
    EXPECT_EQ(copy.GetSignalGroup(1)->OrigNr(), 2u);
    EXPECT_TRUE(copy.GetSignalGroup(2)->IsNew());
    // Renumbering the source afterwards leaves the copy's group at 4, so the copy holds groups of
    // its own.
    source.GetSignalGroup(1)->SetNr(5);
    EXPECT_EQ(copy.GetSignalGroup(1)->Nr(), 4u);
    // A null source leaves the copy's three groups in place.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 3);
}

TEST(SignalControl, DefaultsAndTheConfigurationFilePath) {
    TSignalControlList list;
    TSignalControl* sc = list.AddObj(101);
    // AddObj with a number already present returns the same record instead of adding one.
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
    // The data file path is the input path, trimmed and given one trailing slash, followed by the
    // data file. An empty path gives the bare file and an empty directory. An empty data file
    // falls back to the input file with .VELX appended, here /daten/Netz.inp.VELX.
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
    // SaveOriSgrs copies the groups into OriSgrs, the state RevertSignalGroups returns to.
    sc->SaveOriSgrs();
    // Edit mode on the record switches on edit mode in each of its groups.
    sc->SetEditModus(true);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(sc->Sgrs().GetSignalGroup(i)->EditModus());
    const auto opening = Snapshot(sc->OriSgrs());

    sc->Sgrs().GetSignalGroup(1)->SetNr(7);
    sc->Sgrs().GetSignalGroup(0)->SetName("geändert");
    sc->Sgrs().AddObj(0);
    sc->Sgrs().Delete(0);
    // Revert undoes the renumbering, the new name, the added group and the deletion alike, so the
    // list equals the saved copy.
    sc->RevertSignalGroups();
    EXPECT_EQ(Snapshot(sc->Sgrs()), opening);

    sc->SetEditModus(true);
    sc->Sgrs().GetSignalGroup(1)->SetNr(7);
    // Commit makes 7 the group's original number and copies the list into OriSgrs.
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
    // Each write returns 1 on success; both controllers write into the same file.
    ASSERT_EQ(other->WriteConfigurationFile(), 1);
    ASSERT_EQ(sc->WriteConfigurationFile(), 1);

    TSignalControlList fresh;
    TSignalControl* read = fresh.AddObj(101);
    read->SetInputPath(dir.Path());
    read->SetDataFile1("k101.xml");
    // A fresh list reads controller 101's settings back from the file written above.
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

// ---- The groups against the server's ------------------------------------------------------------

TEST(SignalControl, CompareSgrsFindsWhetherTheServersGroupsDiffer) {
    struct Case {
        const char* name;
        std::vector<G> own;
        std::vector<G> server;
        TSgrComparison expected;
    };
    // CompareSgrs compares the sets of current numbers, ignoring order and original numbers. An
    // empty server list gives NoServerGroups even when the record has no groups either, while an
    // empty list here against a server group is Different.
    const Case cases[] = {
        {"the server names none", {{1, 1}}, {}, TSgrComparison::NoServerGroups},
        {"none on either side", {}, {}, TSgrComparison::NoServerGroups},
        {"same numbers in another order",
         {{1, 1}, {2, 2}, {3, 3}},
         {{3, 3}, {1, 1}, {2, 2}},
         TSgrComparison::Same},
        {"one missing here", {{1, 1}, {2, 2}}, {{2, 2}, {1, 1}, {3, 3}}, TSgrComparison::Different},
        {"one more here", {{1, 1}, {2, 2}, {4, 4}}, {{2, 2}, {1, 1}}, TSgrComparison::Different},
        {"another number",
         {{1, 1}, {2, 2}, {4, 4}},
         {{2, 2}, {1, 1}, {3, 3}},
         TSgrComparison::Different},
        {"the current number counts, not the original one",
         {{3, 9}},
         {{3, 3}},
         TSgrComparison::Same},
        {"an original number alone does not", {{8, 3}}, {{3, 3}}, TSgrComparison::Different},
        {"nothing here", {}, {{1, 1}}, TSgrComparison::Different},
    };
    for (const Case& c : cases) {
        TSignalControlList list;
        TSignalControl* sc = list.AddObj(1);
        Fill(sc->Sgrs(), c.own);
        TSignalGroupList server;
        Fill(server, c.server);
        // The snapshot taken before the call checks that comparing leaves the record's groups
        // untouched.
        const auto before = Snapshot(sc->Sgrs());
        EXPECT_EQ(sc->CompareSgrs(server), c.expected) << c.name;
        EXPECT_EQ(Snapshot(sc->Sgrs()), before) << c.name;
    }
}

TEST(SignalControl, TheServersGroupsAreTakenInReverseOrderAsNewGroups) {
    TMavoElementList elements;
    elements.AddObj(3, "K3");
    elements.AddObj(1, "K1 & Rad");
    elements.AddObj(2, "K2 Süd");
    TSignalGroupList groups;
    Fill(groups, {{8, 8}, {9, 9}});
    groups.GetSignalGroup(0)->SetMinGreen(12);
    // TakeServerGroups empties the list and adds the elements from last to first: the element
    // order 3, 1, 2 becomes 2, 1, 3, and the call returns their count.
    ASSERT_EQ(config_gui::TakeServerGroups(elements, groups), 3);
    EXPECT_EQ(Numbers(groups), std::vector<uint32_t>({2, 1, 3}));
    EXPECT_EQ(groups.GetSignalGroup(0)->Name(), "K2 Süd");
    EXPECT_EQ(groups.GetSignalGroup(1)->Name(), "K1 & Rad");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(groups.GetSignalGroup(i)->IsNew());
        EXPECT_EQ(groups.GetSignalGroup(i)->OrigNr(), groups.GetSignalGroup(i)->Nr());
        // Each taken group is a fresh one, so the 12 set on the replaced group 8 does not carry
        // over and minimum green is the default 5.
        EXPECT_EQ(groups.GetSignalGroup(i)->MinGreen(), 5u);
    }

    const TMavoElementList none;
    // An empty element list returns 0 and still empties the list.
    EXPECT_EQ(config_gui::TakeServerGroups(none, groups), 0);
    EXPECT_EQ(groups.Count(), 0);
}

} // namespace
