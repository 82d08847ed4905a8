// "simhost edit" with the configuration library's code in the test process, its dialogs driven
// through Qt Test, and the scenario file it writes.
#include "DlgTestSupport.h"
#include "RenumberingCases.h"

#include "config_gui/DataSource_Sgrs.h"
#include "config_gui/VissimDlgList.h"
#include "config_gui/VissimDlgSgr.h"
#include "simhost/Edit.h"
#include "simhost/Options.h"
#include "simhost/Scenario.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using dlgtest::ModalAnswers;

// The library's entry points without loading it: the same root object the exports call.
class InProcessGui : public simhost::SignalGuiApi {
  public:
    // Each call goes unchanged to the matching SignalGUI function of root and returns its code.
    int SetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2, int32_t intValue,
                 double realValue, const char* text) override {
        return root.SignalGUISetValue(type, sc, idx1, idx2, intValue, realValue, text);
    }
    int GetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2, int32_t* intOut,
                 double* realOut, char* textOut) override {
        return root.SignalGUIGetValue(type, sc, idx1, idx2, intOut, realOut, textOut);
    }
    int Command(uint32_t number, uint32_t sc) override {
        return root.SignalGUIExecuteCommand(number, sc);
    }
    // Public, so a test's subclass can reach the library's lists after a command.
    TVissimDlgList root;
};

// Reads the whole file as bytes, so CRLF and UTF-8 compare exactly. A file that cannot be opened
// gives an empty string.
std::string ReadText(const std::string& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record of the table model for a signal group number.
int Record(TDlgVissimSgr& ADialog, uint32_t ANumber) {
    // Returns the first record whose current number matches, or -1. After a renumbering, the group
    // is found by its new number.
    TCustomDataSource_Sgrs* ds = ADialog.DataSource();
    for (int i = 0; i < ds->RecordCount(); ++i)
        if (ds->GetSignalGroup(i)->Nr() == ANumber) return i;
    return -1;
}

const simhost::ScenarioSignalGroup* Group(const simhost::ScenarioController& AController,
                                          int32_t ANumber) {
    return AController.FindSignalGroup(ANumber);
}

// Each test edits a copy of the example folder in its own temporary directory: controller 101, the
// signal group dialog, with writing on. original_ holds the file's text before the edit for byte
// comparisons.
class SimhostEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy(VELX_EXAMPLES_DIR "/hauptstrasse", folder_);
        options_.scenario = folder_ + "/hauptstrasse.scenario.xml";
        options_.controller = 101;
        options_.dialog = simhost::EditDialog::SignalGroups;
        options_.write = true;
        original_ = ReadText(options_.scenario);
    }
    // Installs the dialog answer, then runs simhost edit in process with its output caught in out_
    // and err_, and returns the exit code.
    int Edit(const std::function<void(TDlgVissimSgr&)>& AChange) {
        // AChange is captured by reference, which holds because the answer only runs inside the
        // RunEditWith call below.
        answers_.groups = [&](TDlgVissimSgr& d) {
            dlgtest::ShowWindow(d);
            // An ASSERT failing inside AChange returns only from that lambda; the OK click still
            // follows.
            AChange(d);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
            return d.result();
        };
        InProcessGui gui;
        std::ostringstream out, err;
        const int code = simhost::RunEditWith(options_, gui, out, err);
        out_ = out.str();
        err_ = err.str();
        return code;
    }
    const simhost::ScenarioController& Controller(const simhost::Scenario& AScenario,
                                                  int32_t ANumber) {
        for (const auto& c : AScenario.controllers)
            if (c.number == ANumber) return c;
        throw std::runtime_error("no controller");
    }

    testutil::TempDir dir_{"dlg-edit"};
    // Members start in declaration order, so dir_ exists before folder_ is made from it. The
    // folder itself is created by the copy in SetUp.
    std::string folder_ = dir_ / "hauptstrasse";
    simhost::EditOptions options_;
    std::string original_;
    // Its constructor installs the window hook for the whole test, before any run.
    ModalAnswers answers_;
    std::string out_, err_;
};

TEST_F(SimhostEdit, TheSignalGroupDialogsChangesReachTheScenarioFile) {
    // Group 24 is made deletable: nothing refers to it any more.
    const std::string uses24 = "    <Intergreen from=\"4\" to=\"24\" seconds=\"5\"/> <Intergreen "
                               "from=\"24\" to=\"4\" seconds=\"8\"/>\n";
    // The two intergreen lines are removed on disk and in original_ alike, so later comparisons
    // start from the file as the edit reads it.
    ASSERT_NE(original_.find(uses24), std::string::npos);
    original_.erase(original_.find(uses24), uses24.size());
    dir_.Write("hauptstrasse/hauptstrasse.scenario.xml", original_);
    const int code = Edit([](TDlgVissimSgr& d) {
        TCustomDataSource_Sgrs* ds = d.DataSource();
        ASSERT_TRUE(ds->SetValue(Record(d, 3), TCustomDataSource_Sgrs::ctNr, 7));
        ASSERT_TRUE(ds->SetValue(Record(d, 1), TCustomDataSource_Sgrs::ctAmber, 4));
        // The add comes before the delete. With 24 still present, the new group gets 24 + 1 = 25,
        // which the later lookups and checks expect.
        d.acAdd->trigger();
        ds->DeleteRecord(Record(d, 24));
        ASSERT_TRUE(ds->SetValue(Record(d, 25), TCustomDataSource_Sgrs::ctName, "F5 Neu & Co"));
        ASSERT_TRUE(ds->SetValue(Record(d, 25), TCustomDataSource_Sgrs::ctAmber, 0));
    });
    ASSERT_EQ(code, 0) << err_;
    // The report's columns are matched with their exact spacing, so any change of column widths
    // shows here.
    EXPECT_NE(out_.find("     3      7"), std::string::npos) << out_;
    EXPECT_NE(out_.find("    24      -  deleted"), std::string::npos) << out_;
    EXPECT_NE(out_.find("   new     25      0     0     5     0     2     0  F5 Neu & Co"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("scenario written"), std::string::npos) << out_;

    const simhost::Scenario scenario = simhost::LoadScenario(options_.scenario);
    const simhost::ScenarioController& k101 = Controller(scenario, 101);
    std::vector<int32_t> numbers;
    for (const auto& sg : k101.signalGroups)
        numbers.push_back(sg.number);
    // File order is kept: 7 stands where 3 was, 24 is gone and the new 25 comes last.
    EXPECT_EQ(numbers, std::vector<int32_t>({1, 2, 7, 4, 5, 6, 21, 22, 23, 25}));
    // Only what the dialog changed: group 1's red-amber and minimum red stay the scenario's.
    EXPECT_EQ(Group(k101, 1)->amber, 4);
    EXPECT_EQ(Group(k101, 1)->redAmber, 1);
    EXPECT_EQ(Group(k101, 1)->minRed, 2);
    // The renumbered group keeps the name it had as 3.
    EXPECT_EQ(Group(k101, 7)->name, "K3 Bahnhofstr. Nord");
    EXPECT_EQ(Group(k101, 25)->name, "F5 Neu & Co");
    EXPECT_EQ(Group(k101, 25)->amber, 0);
    EXPECT_EQ(Group(k101, 25)->minGreen, 5);
    // What used group 3 uses group 7 now.
    int intergreensWith7 = 0;
    for (const auto& ig : k101.intergreens) {
        EXPECT_NE(ig.from, 3);
        EXPECT_NE(ig.to, 3);
        intergreensWith7 += (ig.from == 7) + (ig.to == 7);
    }
    EXPECT_GT(intergreensWith7, 0);
    EXPECT_NE(k101.FindApproach(7), nullptr);
    EXPECT_EQ(k101.FindApproach(3), nullptr);
    for (const auto& det : k101.detectors)
        if (det.number == 31) {
            EXPECT_EQ(det.signalGroup, 7);
        }

    // The rest of the file is exactly as it was: its head with the comment, the other
    // controller, and the layout around the changes.
    const std::string edited = ReadText(options_.scenario);
    // Everything from controller 102's opening tag to the end must be the same byte for byte.
    const auto from102 = [](const std::string& text) {
        return text.substr(text.find("<Controller number=\"102\""));
    };
    EXPECT_EQ(from102(edited), from102(original_));
    // The text before the root element, with its comment, is likewise unchanged.
    EXPECT_EQ(edited.substr(0, original_.find("<SimhostScenario")),
              original_.substr(0, original_.find("<SimhostScenario")));
    // The new group's line follows group 23's directly, with the same indentation and its &
    // written as &amp;. No line for 24 stands between them.
    EXPECT_NE(edited.find("\n    <SignalGroup number=\"23\" name=\"F3 Fußg. Nord\" minGreen=\"5\" "
                          "minRed=\"2\" amber=\"0\" redAmber=\"0\"/>\n    <SignalGroup "
                          "number=\"25\" name=\"F5 Neu &amp; Co\""),
              std::string::npos)
        << edited;
    // Only the part before controller 102 is searched; there, group 24's line must be gone.
    EXPECT_EQ(edited.substr(0, edited.find("<Controller number=\"102\""))
                  .find("<SignalGroup number=\"24\""),
              std::string::npos);
}

TEST_F(SimhostEdit, ADeletedGroupStillInUseWritesNothing) {
    // Group 1 is deleted although a detector refers to it. The run must end with exit code 2, name
    // the detector in the message, and leave the file byte for byte as it was.
    const int code = Edit([](TDlgVissimSgr& d) { d.DataSource()->DeleteRecord(Record(d, 1)); });
    EXPECT_EQ(code, 2);
    EXPECT_NE(err_.find("signal group 1 is deleted, but a <Detector> still uses it"),
              std::string::npos)
        << err_;
    EXPECT_EQ(ReadText(options_.scenario), original_);
}

TEST_F(SimhostEdit, AbbrechenLeavesTheScenarioAlone) {
    // Set directly instead of through Edit: the window is neither shown nor confirmed. A group is
    // added and the dialog reports Rejected.
    answers_.groups = [](TDlgVissimSgr& d) {
        d.acAdd->trigger();
        return static_cast<int>(QDialog::Rejected);
    };
    InProcessGui gui;
    std::ostringstream out, err;
    EXPECT_EQ(simhost::RunEditWith(options_, gui, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("scenario unchanged"), std::string::npos) << out.str();
    EXPECT_EQ(ReadText(options_.scenario), original_);
}

TEST_F(SimhostEdit, AReadOnlyScenarioIsReportedAndKept) {
    // Owner and group may only read. The dialog adds a group so there is something to write, and
    // the run ends with code 2 and the file unchanged.
    fs::permissions(options_.scenario, fs::perms::owner_read | fs::perms::group_read);
    const int code = Edit([](TDlgVissimSgr& d) { d.acAdd->trigger(); });
    EXPECT_EQ(code, 2);
    EXPECT_NE(err_.find("read-only; nothing was written"), std::string::npos) << err_;
    EXPECT_EQ(ReadText(options_.scenario), original_);
}

// Two editors of one scenario: B reads it and opens its dialog; meanwhile A reads, edits and
// writes it. B's "OK" must not overwrite A's change: B writes nothing, says so, and keeps its
// edit beside the scenario; no new file of either writer is left.
TEST_F(SimhostEdit, ASecondWriterDoesNotOverwriteTheFirst) {
    int dialogs = 0;
    std::string outA, errA;
    int codeA = -1;
    // The hook is process-wide, so this one answer serves both dialogs. The first call is B's, and
    // A's whole run, including its own dialog as the second call, happens inside it: after B read
    // the file and before B writes.
    answers_.groups = [&](TDlgVissimSgr& d) {
        if (++dialogs == 1) { // B's dialog is open: A edits the same scenario
            InProcessGui guiA;
            std::ostringstream out, err;
            codeA = simhost::RunEditWith(options_, guiA, out, err);
            outA = out.str();
            errA = err.str();
            EXPECT_TRUE(
                d.DataSource()->SetValue(Record(d, 2), TCustomDataSource_Sgrs::ctName, "von B"));
        } else { // A's dialog
            EXPECT_TRUE(
                d.DataSource()->SetValue(Record(d, 1), TCustomDataSource_Sgrs::ctName, "von A"));
        }
        // Both dialogs are confirmed; A's run has finished by the time B's OK is clicked.
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        return d.result();
    };
    InProcessGui guiB;
    std::ostringstream out, err;
    const int codeB = simhost::RunEditWith(options_, guiB, out, err);
    ASSERT_EQ(dialogs, 2);
    ASSERT_EQ(codeA, 0) << errA;
    EXPECT_NE(outA.find("scenario written"), std::string::npos) << outA;

    EXPECT_EQ(codeB, 2);
    // The kept file's name inserts .unsaved-edit before the scenario file's .xml:
    // hauptstrasse.scenario.xml becomes hauptstrasse.scenario.unsaved-edit.xml.
    const std::string kept = folder_ + "/hauptstrasse.scenario.unsaved-edit.xml";
    // The whole error output is compared. It has two lines, each beginning with the command's
    // name, and the second names the kept file.
    EXPECT_EQ(err.str(), "simhost edit: " + options_.scenario +
                             ": the file was changed since it was read (by another program or "
                             "another simhost edit); nothing was written\nsimhost edit: your "
                             "edit is kept in " +
                             kept +
                             ": compare it with the scenario and take over what you need, or "
                             "edit the changed scenario again\n");
    EXPECT_EQ(out.str().find("scenario written"), std::string::npos) << out.str();

    // The scenario holds only A's name for group 1; the kept file holds only B's name for group 2.
    const simhost::Scenario now = simhost::LoadScenario(options_.scenario);
    EXPECT_EQ(Group(Controller(now, 101), 1)->name, "von A");
    EXPECT_NE(Group(Controller(now, 101), 2)->name, "von B");
    // B's edit is whole in the file beside: made on what B read, without A's change.
    const simhost::Scenario b = simhost::LoadScenario(kept);
    EXPECT_EQ(Group(Controller(b, 101), 2)->name, "von B");
    EXPECT_NE(Group(Controller(b, 101), 1)->name, "von A");

    // A second refusal does not take the first one's file.
    std::vector<std::string> names;
    // Neither writer may leave a file whose name holds .tmp in the folder.
    for (const auto& entry : fs::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    for (const std::string& name : names)
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // A second kept edit finds the first name taken and gets -2 before .xml; the first file's text
    // stays.
    EXPECT_EQ(simhost::KeepUnsavedEdit(options_.scenario, "zwei"),
              folder_ + "/hauptstrasse.scenario.unsaved-edit-2.xml");
    EXPECT_NE(ReadText(kept), "zwei");
}

// The times: written where the dialog changed what the library reported before it (not where
// they differ from the library's defaults); the report shows the scenario's own times below the
// library's.
TEST_F(SimhostEdit, TimesComparedWithWhatTheLibraryReportedBeforeTheDialog) {
    // A library that reports times of its own for group 1 after reading its configuration.
    class TimedGui : public InProcessGui {
      public:
        // After the library runs command 1 for the controller, group 1 is given amber 5 and
        // minimum green 7. The library's report before the dialog therefore differs from the
        // scenario.
        int Command(uint32_t number, uint32_t sc) override {
            const int result = InProcessGui::Command(number, sc);
            if (number == 1) {
                TSignalGroup* g =
                    root.SignalControlList().SignalControlBySC_No(sc)->Sgrs().SignalGroupBySG_No(1);
                g->SetAmber(5);
                g->SetMinGreen(7);
            }
            return result;
        }
    };
    // The dialog sets amber to 3, unlike the library's 5, and minimum red to 0, which the library
    // already had. Only the first counts as a change, so the scenario keeps its minimum red of 2
    // and its minimum green of 5.
    answers_.groups = [](TDlgVissimSgr& d) {
        TCustomDataSource_Sgrs* ds = d.DataSource();
        EXPECT_TRUE(ds->SetValue(Record(d, 1), TCustomDataSource_Sgrs::ctAmber, 3));
        EXPECT_TRUE(ds->SetValue(Record(d, 1), TCustomDataSource_Sgrs::ctMinRed, 0));
        QTest::mouseClick(d.btnOK, Qt::LeftButton);
        return d.result();
    };
    TimedGui gui;
    std::ostringstream out, err;
    ASSERT_EQ(simhost::RunEditWith(options_, gui, out, err), 0) << err.str();
    // Each group gets two report lines: the values after the dialog, then the scenario's own times
    // below them. Group 24, untouched, is reported the same way.
    EXPECT_NE(
        out.str().find("     1      1      3     0     7     0     2     0  K1 Hauptstr. West\n"
                       "     scenario      3     1     5     2     -     -\n"),
        std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("    24     24      3     0     5     0     2     0  F4 Fußg. Süd\n"
                             "     scenario      0     0     5     2     -     -\n"),
              std::string::npos)
        << out.str();
    const simhost::Scenario scenario = simhost::LoadScenario(options_.scenario);
    const simhost::ScenarioSignalGroup* one = Group(Controller(scenario, 101), 1);
    EXPECT_EQ(one->amber, 3) << "changed from the 5 the library reported";
    EXPECT_EQ(one->minGreen, 5) << "the library's 7 was not changed";
    EXPECT_EQ(one->minRed, 2) << "the library reported 0 before";
    EXPECT_EQ(one->redAmber, 1);
}

TEST_F(SimhostEdit, AScenarioReachedThroughASymbolicLinkIsWrittenThroughIt) {
    // The scenario is opened through a link in another folder that points at the copied file by
    // its full path.
    const std::string target = options_.scenario;
    const std::string elsewhere = dir_ / "elsewhere";
    fs::create_directory(elsewhere);
    const std::string link = elsewhere + "/link.scenario.xml";
    fs::create_symlink(target, link);
    options_.scenario = link;
    const int code = Edit([](TDlgVissimSgr& d) {
        ASSERT_TRUE(d.DataSource()->SetValue(Record(d, 3), TCustomDataSource_Sgrs::ctNr, 7));
    });
    ASSERT_EQ(code, 0) << err_;
    // The report names the path as given, the link, not its target.
    EXPECT_NE(out_.find("scenario written: " + link), std::string::npos) << out_;
    // The link stays a link to the same target, and the target's text holds the renumbered group.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(target));
    EXPECT_NE(ReadText(target).find("<SignalGroup number=\"7\" name=\"K3 Bahnhofstr. Nord\""),
              std::string::npos);
    // No temporary file of the write is left beside the link or beside the target.
    for (const std::string& folder : {elsewhere, folder_})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().string().find(".simhost-edit.tmp"), std::string::npos)
                << entry.path();
}

// The renumberings of the signal group dialog reach the scenario file: the groups with their
// names, and what refers to them.
TEST(SimhostEditRenumbering, EveryCaseReachesTheScenarioFile) {
    // Groups 1 and 3 are each referred to once, by the approach and the intergreen, so a case's
    // renumbering shows in both references.
    const std::string kScenario = R"(<?xml version="1.0" encoding="UTF-8"?>
<SimhostScenario>
  <Controller number="5" config="k5.xml">
    <SignalGroup number="1" name="K1"/>
    <SignalGroup number="2" name="K2"/>
    <SignalGroup number="3" name="K3"/>
    <Approach signalGroup="1" vehiclesPerHour="100"/>
    <Intergreen from="1" to="3" seconds="4"/>
  </Controller>
</SimhostScenario>
)";
    testutil::TempDir dir("dlg-renumber");
    // Each case starts from a freshly written s.xml and its own ModalAnswers, which clears the
    // hook at the end of the iteration, so no case sees another's edit.
    for (const renumbering::TCase& c : renumbering::Cases()) {
        simhost::EditOptions options;
        options.scenario = dir.Write("s.xml", kScenario);
        options.controller = 5;
        options.dialog = simhost::EditDialog::SignalGroups;
        options.write = true;
        ModalAnswers answers;
        answers.groups = [&c](TDlgVissimSgr& d) { return renumbering::PlayAndConfirm(d, c.steps); };
        InProcessGui gui;
        std::ostringstream out, err;
        ASSERT_EQ(simhost::RunEditWith(options, gui, out, err), 0) << c.name << "\n" << err.str();
        EXPECT_NE(out.str().find("scenario written"), std::string::npos) << c.name << out.str();

        const simhost::Scenario scenario = simhost::LoadScenario(options.scenario);
        const simhost::ScenarioController& k5 = scenario.controllers.at(0);
        std::vector<std::pair<int32_t, std::string>> groups, expected;
        for (const auto& sg : k5.signalGroups)
            groups.emplace_back(sg.number, sg.name);
        // c.now holds the new numbers of groups 1, 2 and 3 in that order, with 0 for a deleted
        // group. The expected list keeps the original order, with each group's old name.
        for (int was = 1; was <= 3; ++was)
            if (const int32_t now = c.now[static_cast<std::size_t>(was - 1)])
                expected.emplace_back(now, "K" + std::to_string(was));
        EXPECT_EQ(groups, expected) << c.name;
        ASSERT_EQ(k5.approaches.size(), 1u);
        // The approach of group 1 and the intergreen from 1 to 3 follow to the case's new numbers.
        EXPECT_EQ(k5.approaches[0].signalGroup, c.now[0]) << c.name;
        ASSERT_EQ(k5.intergreens.size(), 1u);
        EXPECT_EQ(k5.intergreens[0].from, c.now[0]) << c.name;
        EXPECT_EQ(k5.intergreens[0].to, c.now[2]) << c.name;
    }
}

TEST(SimhostEditApply, ChangesOnlyWhatWasEdited) {
    // CRLF line ends, a name the 8-bit code page cannot hold, references swapped.
    const std::string text =
        "<SimhostScenario>\r\n"
        "  <Controller number=\"5\" config=\"sub/k5.xml\">\r\n"
        "    <SignalGroup number=\"1\" name=\"K1 \xE2\x86\x92 Nord\"/>\r\n"
        "    <SignalGroup number=\" 2 \" name=\"K2\" amber=\"4\"></SignalGroup>\r\n"
        "    <Approach signalGroup=\"1\" vehiclesPerHour=\"100\"/>\r\n"
        "    <Approach signalGroup=\"2\" vehiclesPerHour=\"200\"/>\r\n"
        "    <Pedestrians signalGroup=\"2\" perHour=\"60\"/>\r\n"
        "  </Controller>\r\n"
        "</SimhostScenario>\r\n";
    // announcedDataFile matches the file's config attribute, which is rewritten to dataFile1's
    // name.
    simhost::EditResult result;
    result.announcedDataFile = "sub/k5.xml";
    result.dataFile1 = "k5.xml";
    // Groups 1 and 2 swap numbers and a group numbered 3 is added. Group 1's name in the file
    // stays as it was, and group 2's amber goes from the file's 4 to 5.
    simhost::EditedGroup one{1, 2, "K1 ? Nord", "K1 ? Nord", {}, {}};
    simhost::EditedGroup two{2, 1, "K2", "K2", {}, {}};
    two.after.amber = 5;
    simhost::EditedGroup added{0, 3, "", "", {}, {}};
    added.after = {3, 0, 5, 0, 2, 0};
    result.groups = {one, two, added};
    const std::string edited = simhost::ApplyEdit(text, "t.xml", 5, result);
    // The swap is done at once, not in turn: the references to 1 and 2 trade places instead of
    // both ending on one number. The padded " 2 " is read as 2, the new group is written after the
    // last SignalGroup, and every CRLF stays.
    EXPECT_EQ(edited, "<SimhostScenario>\r\n"
                      "  <Controller number=\"5\" config=\"k5.xml\">\r\n"
                      "    <SignalGroup number=\"2\" name=\"K1 \xE2\x86\x92 Nord\"/>\r\n"
                      "    <SignalGroup number=\"1\" name=\"K2\" amber=\"5\"></SignalGroup>\r\n"
                      "    <SignalGroup number=\"3\" minGreen=\"5\" minRed=\"0\" amber=\"3\" "
                      "redAmber=\"0\"/>\r\n"
                      "    <Approach signalGroup=\"2\" vehiclesPerHour=\"100\"/>\r\n"
                      "    <Approach signalGroup=\"1\" vehiclesPerHour=\"200\"/>\r\n"
                      "    <Pedestrians signalGroup=\"1\" perHour=\"60\"/>\r\n"
                      "  </Controller>\r\n"
                      "</SimhostScenario>\r\n");

    // A number the scenario cannot hold makes no file.
    result.groups = {{0, 1000000, "", "", {}, {}}};
    // 1000000 is refused for controller 5. Controller 6, which the text does not contain, also
    // ends in ScenarioError.
    EXPECT_THROW(simhost::ApplyEdit(text, "t.xml", 5, result), simhost::ScenarioError);
    EXPECT_THROW(simhost::ApplyEdit(text, "t.xml", 6, result), simhost::ScenarioError);
}

TEST(SimhostEditApply, ReplacingTheFile) {
    testutil::TempDir dir("dlg-replace");
    const std::string path = dir.Write("s.xml", "alt");
    // The rights are set before the replace and must be the same after it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    simhost::ReplaceFileAtomically(path, "neu");
    EXPECT_EQ(ReadText(path), "neu");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(path + ".simhost-edit.tmp"));
    // A new file left by an earlier writer is neither used nor removed.
    fs::create_directory(path + ".simhost-edit.tmp");
    simhost::ReplaceFileAtomically(path, "neuer");
    EXPECT_EQ(ReadText(path), "neuer");
    // Changed since it was read: the other writer's text stays.
    try {
        // The third argument is the text the writer read. The file now holds "neuer", not "neu",
        // so FileChangedOnDisk is thrown and nothing is written.
        simhost::ReplaceFileAtomically(path, "x", std::string("neu"));
        ADD_FAILURE() << "written over a change";
    } catch (const simhost::FileChangedOnDisk& e) {
        EXPECT_EQ(std::string(e.what()),
                  path + ": the file was changed since it was read (by another program or "
                         "another simhost edit); nothing was written");
    }
    EXPECT_EQ(ReadText(path), "neuer");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the file and the directory the test placed remain.
    EXPECT_EQ(names, (std::vector<std::string>{"s.xml", "s.xml.simhost-edit.tmp"}));
}

// A symbolic link stays a link, also a link to a link: the file it leads to is replaced, with its
// access rights, through a new file beside it.
TEST(SimhostEditApply, ReplacingThroughSymbolicLinks) {
    testutil::TempDir dir("dlg-replace-link");
    fs::create_directory(dir / "real");
    const std::string target = dir.Write("real/s.xml", "alt");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // one.xml is a relative link to real/s.xml, and two.xml a link to one.xml by its full path, so
    // the replace passes through two links.
    fs::create_symlink("real/s.xml", dir / "one.xml");
    fs::create_symlink(dir / "one.xml", dir / "two.xml");
    simhost::ReplaceFileAtomically(dir / "two.xml", "neu");
    EXPECT_EQ(ReadText(target), "neu");
    EXPECT_EQ(fs::read_symlink(dir / "one.xml"), fs::path("real/s.xml"));
    EXPECT_EQ(fs::read_symlink(dir / "two.xml"), fs::path(dir / "one.xml"));
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file stays beside the target or beside the link given.
    EXPECT_FALSE(fs::exists(target + ".simhost-edit.tmp"));
    EXPECT_FALSE(fs::exists(dir / "two.xml.simhost-edit.tmp"));
    // A link that leads nowhere: nothing is written, the link stays.
    fs::create_symlink("missing.xml", dir / "dangling.xml");
    // A link to a missing file makes the replace throw, and no file is created where the link
    // points.
    EXPECT_THROW(simhost::ReplaceFileAtomically(dir / "dangling.xml", "x"), std::runtime_error);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.xml"));
    EXPECT_FALSE(fs::exists(dir / "missing.xml"));
}

// A scenario with a second name (a hard link) keeps it: both names see the new text.
TEST(SimhostEditApply, ReplacingAFileWithAnotherName) {
    testutil::TempDir dir("dlg-replace-hardlink");
    const std::string path = dir.Write("s.xml", "alt");
    fs::create_hard_link(path, dir / "other.xml");
    // Both names read the new text and the link count is 2, which shows the same file was changed;
    // a new file renamed over s.xml would not give this.
    simhost::ReplaceFileAtomically(path, "neu");
    EXPECT_EQ(ReadText(path), "neu");
    EXPECT_EQ(ReadText(dir / "other.xml"), "neu");
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_FALSE(fs::exists(path + ".simhost-edit.tmp"));
}

TEST(SimhostEditOptions, Parsing) {
    // Options may stand before or after the scenario and controller number. --dialog takes its
    // value after = or as the next argument.
    const simhost::EditOptions o =
        simhost::ParseEditOptions({"--dialog=groups", "s.xml", "101", "--write"});
    EXPECT_EQ(o.dialog, simhost::EditDialog::SignalGroups);
    EXPECT_EQ(o.scenario, "s.xml");
    EXPECT_EQ(o.controller, 101);
    EXPECT_TRUE(o.write);
    // Without --dialog, the configuration dialog is chosen.
    EXPECT_EQ(simhost::ParseEditOptions({"s.xml", "1"}).dialog, simhost::EditDialog::Configuration);
    EXPECT_EQ(simhost::ParseEditOptions({"--dialog", "none", "s.xml", "1"}).dialog,
              simhost::EditDialog::None);
    EXPECT_TRUE(simhost::ParseEditOptions({"--help"}).help);
    std::istringstream help(simhost::EditHelpText());
    // Line length is counted in QString units, so a non-ASCII letter counts once, not by its UTF-8
    // bytes.
    for (std::string line; std::getline(help, line);)
        EXPECT_LE(QString::fromStdString(line).size(), 80) << line;
    // Each of these is refused: no controller number, 0, a non-number, a third operand, an unknown
    // dialog, a value on --write, an empty --library and an unknown option. bad[0] labels the
    // failure.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"s.xml"},
                                               {"s.xml", "0"},
                                               {"s.xml", "x1"},
                                               {"s.xml", "1", "2"},
                                               {"--dialog", "alle", "s.xml", "1"},
                                               {"--write=yes", "s.xml", "1"},
                                               {"--library", "", "s.xml", "1"},
                                               {"--bogus", "s.xml", "1"}})
        EXPECT_THROW(simhost::ParseEditOptions(bad), simhost::UsageError) << bad[0];
}

} // namespace
