// The groups the VELX server knows: taken through the library's one way to the server, and the
// question after the configuration dialog whether they replace the record's.
#include "DlgTestSupport.h"

#include "config_gui/ConfigServer.h"
#include "config_gui/SignalControl.h"
#include "config_gui/SignalControlDlg.h"
#include "config_gui/SignalGroup.h"

#include "server_client/StgMavoDM.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using dlgtest::Fill;
using dlgtest::ModalAnswers;
using dlgtest::Numbers;

// One server serves the whole suite, started once with the test supply and stopped after the last
// test; each test points record 101 at it.
class ServerGroups : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_.StartWithSupply("dlg-model", dlgtest::Supply()); }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override {
        // Each test needs the shared server to be answering.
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
    // Points the record at a free port where nothing listens, which makes the server unreachable.
    void Unreachable() { sc_->SetVELXServerPort(velxtest::FreePort()); }

    static velxtest::SharedServer server_;
    TSignalControlList list_;
    TSignalControl* sc_ = nullptr;
};
velxtest::SharedServer ServerGroups::server_;

// The dialogs wait for the server: without panel settings here, each request has a limit of
// its own, well below the core's default.
TEST(ConfigServer, EveryRequestHasTheLibrarysTimeOut) {
    TConfigServer server;
    EXPECT_EQ(server.Client().TimeOut(), TConfigServer::kTimeOutMs);
}

TEST_F(ServerGroups, TakenInTheReverseOrderOfTheServersListAsNewGroups) {
    TSignalGroupList groups;
    Fill(groups, {{8, 8}});
    // The server's three groups replace group 8, taken from the last element of its list to the
    // first, and the call returns their count.
    ASSERT_EQ(list_.Server().GetSignalGroupsFromMavo(*sc_, &groups), 3);
    EXPECT_EQ(Numbers(groups), std::vector<uint32_t>({2, 1, 3}));
    EXPECT_EQ(groups.GetSignalGroup(1)->Name(), "K1 & Rad");
    EXPECT_EQ(groups.GetSignalGroup(0)->Name(), "K2 Süd");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(groups.GetSignalGroup(i)->IsNew());
        EXPECT_EQ(groups.GetSignalGroup(i)->MinGreen(), 5u);
    }
    // A null list gets -1.
    EXPECT_EQ(list_.Server().GetSignalGroupsFromMavo(*sc_, nullptr), -1);

    Unreachable();
    // When the server cannot be reached the call returns -1 and the list keeps the groups taken
    // before.
    EXPECT_EQ(list_.Server().GetSignalGroupsFromMavo(*sc_, &groups), -1);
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
    // An answer of 0 means no question is expected, and "after" lists the record's numbers in list
    // order. Equal sets pass without a question. Ja replaces the groups with the server's three
    // new ones, Nein keeps them and returns false, and an unreachable server returns true without
    // asking.
    const Case cases[] = {
        {"same groups in another order", {1, 2, 3}, false, 0, true, {1, 2, 3}},
        {"one missing, Ja", {1, 2}, false, QMessageBox::Yes, true, {2, 1, 3}},
        {"one missing, Nein", {1, 2}, false, QMessageBox::No, false, {1, 2}},
        {"another number, Ja", {1, 2, 4}, false, QMessageBox::Yes, true, {2, 1, 3}},
        {"server unreachable", {1, 2}, true, 0, true, {1, 2}},
    };
    for (const Case& c : cases) {
        // SetUp runs again for each case: AddObj(101) returns the same record, so a port changed
        // by Unreachable in an earlier case is reset.
        SetUp();
        sc_->Sgrs().Clear();
        for (uint32_t no : c.groups)
            sc_->Sgrs().AddObj(no);
        if (c.unreachable) Unreachable();
        ModalAnswers answers;
        // The hook supplies the answer, and the texts of the questions asked are collected in
        // boxTexts.
        answers.box = [&](QMessageBox&) { return c.answer; };
        EXPECT_EQ(config_gui::CheckSgrs(*sc_, list_.Server()), c.expected) << c.name;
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
    // With no box hook set, the question goes to stderr and is answered Nein, so the call returns
    // false and group 1 stays.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config_gui::CheckSgrs(*sc_, list_.Server()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Möchten Sie neu initialisieren?"), std::string::npos) << err;
    EXPECT_EQ(Numbers(sc_->Sgrs()), std::vector<uint32_t>({1}));
}

TEST_F(ServerGroups, AServerStartedForTheQuestionStaysForItAndGoesAfterwards) {
    std::unique_ptr<velxtest::TempDir> data;
    // OwnServer gives the record a port of its own, and the checks below look only at that port.
    const int port = dlgtest::OwnServer(*sc_, data);
    sc_->Sgrs().AddObj(1);
    dlgtest::ServerStopper stopper(port);
    TDMStgMavo client;
    bool answeredDuringQuestion = false;
    ModalAnswers answers;
    answers.box = [&](QMessageBox&) {
        // While the question is open, the hook checks that something accepts connections on that
        // port.
        answeredDuringQuestion = client.CheckConnect(dlgtest::kHost, port);
        return QMessageBox::Yes;
    };
    EXPECT_TRUE(config_gui::CheckSgrs(*sc_, list_.Server()));
    EXPECT_EQ(answers.boxTexts.size(), 1u);
    EXPECT_TRUE(answeredDuringQuestion) << "the server is there while the user is asked";
    EXPECT_EQ(Numbers(sc_->Sgrs()), std::vector<uint32_t>({2, 1, 3}));
    bool stopped = false;
    // Polls up to 100 times, 100 ms apart (about ten seconds), until the port stops accepting
    // connections.
    for (int i = 0; i < 100 && !stopped; ++i) {
        stopped = !client.CheckConnect(dlgtest::kHost, port);
        if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(stopped) << "a server started for the question goes again";
}

} // namespace
